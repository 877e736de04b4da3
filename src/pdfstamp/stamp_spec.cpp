#include "pdfstamp/stamp_spec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <numbers>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "pdfstamp/embed_font.h"
#include "pdfstamp/fixed_number.h"
#include "pdfstamp/font_choice.h"
#include "pdfstamp/helvetica.h"
#include "pdfstamp/placeholders.h"
#include "pdfstamp/shape.h"
#include "pdfstamp/winansi.h"

namespace sw::pdfstamp {
namespace {

Error failure(std::string_view text) { return Error::fail("pdf: " + std::string(text)); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

bool startsWithIgnoringCase(std::string_view name, std::string_view key) {
  if (key.size() > name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    if (lower(key[i]) != name[i]) return false;
  }
  return true;
}

// Every setting name of the stamp description language, so that a key means
// what it means there: "op" is opacity, while "o" could also be offset. Only
// points, rotation, opacity and color are taken; this program keeps the
// others fixed.
constexpr std::string_view kSettingNames[] = {
    "aligntext", "backgroundcolor", "border", "color",    "fontname",    "margins",
    "mode",      "offset",          "opacity", "points",  "position",    "rotation",
    "scalefactor", "strokecolor",
};

template <class T>
bool parseWhole(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// "#RRGGBB" into three reals from 0 to 1.
bool parseColor(std::string_view text, double (&rgb)[3]) {
  if (text.size() != 7 || text[0] != '#') return false;
  for (size_t k = 0; k < 3; ++k) {
    const int high = hexValue(text[1 + 2 * k]);
    const int low = hexValue(text[2 + 2 * k]);
    if (high < 0 || low < 0) return false;
    rgb[k] = (high * 16 + low) / 255.0;
  }
  return true;
}

Error applySetting(StampSpec& stamp, std::string_view key, std::string_view value) {
  std::string_view name;
  int matches = 0;
  for (std::string_view candidate : kSettingNames) {
    if (startsWithIgnoringCase(candidate, key)) {
      name = candidate;
      ++matches;
    }
  }
  if (matches > 1) return failure("ambiguous stamp setting: " + std::string(key));
  if (name == "points") {
    int points;
    if (!parseWhole(value, points) || points <= 0) {
      return failure("illegal points: 1 <= n, " + std::string(value));
    }
    stamp.startSize = points;
  } else if (name == "rotation") {
    double degrees;
    if (!parseWhole(value, degrees) || !(degrees >= -180 && degrees <= 180)) {
      return failure("illegal rotation: -180.0 <= r <= 180.0, " + std::string(value));
    }
    stamp.rotation = degrees;
  } else if (name == "opacity") {
    double opacity;
    if (!parseWhole(value, opacity) || !(opacity >= 0 && opacity <= 1)) {
      // fixed text: users and scripts match it, its line end too
      return failure("illegal opacity: 0.0 <= r <= 1.0, " + std::string(value) + "\n");
    }
    stamp.opacity = opacity;
  } else if (name == "color") {
    if (!parseColor(value, stamp.fill)) {
      return failure("illegal color: #RRGGBB, " + std::string(value));
    }
  } else {
    return failure("unsupported stamp setting: " + std::string(key));
  }
  return {};
}

struct Lines {
  std::vector<std::string> lines;  // WinAnsi codes, or UTF-8 for a stamp with a font
  bool pageDependent = false;
};

// The text's lines on one page: placeholders filled, in WinAnsi codes unless
// `utf8`, cut at each "\n" (backslash, n) or line feed; an empty piece after
// the last break is no line.
Lines stampLines(std::string_view text, int page, int pageCount, std::string_view timestamp,
                 bool utf8 = false) {
  const ExpandedText expanded = expandPlaceholders(text, page, pageCount, timestamp);
  const std::string codes = utf8 ? expanded.text : toWinAnsi(expanded.text);
  Lines out{{std::string()}, expanded.pageDependent};
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == '\n' || (codes[i] == '\\' && i + 1 < codes.size() && codes[i + 1] == 'n')) {
      if (codes[i] == '\\') ++i;
      out.lines.emplace_back();
    } else {
      out.lines.back() += codes[i];
    }
  }
  if (out.lines.back().empty()) out.lines.pop_back();
  return out;
}

// Characters that take no glyph of their own: controls, and the invisible
// format characters that shaping hides (joiners, marks of direction,
// variation selectors).
bool needsNoGlyph(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
}

// The space separators of Unicode (category Zs).
bool isSpaceChar(char32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The characters a font must hold for the text on any page, each once, in
// the order they first appear; a page-dependent text may show any digit.
std::u32string charsToDraw(const Lines& lines) {
  std::u32string chars;
  std::u32string all;
  for (const std::string& line : lines.lines) all += codePoints(line).value_or(U"");
  if (lines.pageDependent) all += U"0123456789";
  for (char32_t c : all) {
    if (!needsNoGlyph(c) && chars.find(c) == std::u32string::npos) chars += c;
  }
  return chars;
}

std::string codeName(char32_t c) {
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
  return name;
}

// Sum of the Helvetica widths, in thousandths of the font size.
int64_t lineWidth(std::string_view line) {
  int64_t sum = 0;
  for (char c : line) sum += helveticaWidth(static_cast<unsigned char>(c));
  return sum;
}

void appendColor(std::string& out, const double (&rgb)[3]) {
  for (double c : rgb) {
    appendFixed(out, c, 2);
    out += ' ';
  }
}

// A PDF literal string's body (ISO 32000 7.3.4.2).
void appendLiteral(std::string& out, std::string_view bytes) {
  for (char c : bytes) {
    switch (c) {
      case '(': case ')': case '\\': out += '\\'; out += c; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
}

// Shows `line` with each glyph where HarfBuzz put it. The text position
// moves by each glyph's /W width, so TJ numbers make up the difference to
// the shaped advances and offsets, and Ts raises or lowers marks. Notes each
// glyph with its text in `glyphs`.
void appendGlyphs(std::string& out, const ShapedLine& line, const StampFont& font, double size,
                  std::vector<std::pair<uint32_t, std::string>>& glyphs) {
  if (line.glyphs.empty()) {
    out += "<> Tj";
    return;
  }
  const double perUnit = 1000.0 / font.unitsPerEm;  // thousandths of the size
  double pen = 0;  // where the next glyph's origin belongs
  double at = 0;   // where the text position is
  int32_t rise = 0;
  bool inString = false;
  const auto closeString = [&] {
    if (inString) out += '>';
    inString = false;
  };
  out += '[';
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.dy != rise) {
      closeString();
      out += "] TJ ";
      appendFixed(out, g.dy / static_cast<double>(font.unitsPerEm) * size, 2);
      out += " Ts [";
      rise = g.dy;
    }
    const double target = pen + g.dx * perUnit;
    const double move = std::round((at - target) * 100) / 100;  // as printed
    if (move != 0) {
      closeString();
      out += ' ';
      appendFixed(out, move, 2);
      out += ' ';
      at -= move;
    }
    if (!inString) out += '<';
    inString = true;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", g.glyph & 0xFFFF);
    out += hex;
    at += glyphWidth(font, g.glyph);
    pen += g.advance * perUnit;
    glyphs.emplace_back(g.glyph, g.text);
  }
  closeString();
  out += "] TJ";
  if (rise != 0) out += " 0 Ts";
}

}  // namespace

std::string stampDescription(double opacity) {
  std::string op;
  if (std::isnan(opacity)) {
    op = "NaN";
  } else if (std::isinf(opacity)) {
    op = opacity > 0 ? "+Inf" : "-Inf";
  } else {
    appendFixed(op, opacity, 6);
  }
  return "points:48, rotation:45, op:" + op + ", color:#FF0000";  // fixed text: users and scripts match it
}

Result<StampSpec> parseStamp(std::string_view text, std::string_view wmStr) {
  // fixed text: users and scripts match it
  if (trim(text).empty()) return failure("stamp text must not be empty");
  StampSpec stamp;
  // Placeholders always give digits, so any page and time serve these checks.
  constexpr std::string_view kSampleTime = "2000-01-01 00:00";
  FontChoice choice;
  const std::u32string chars = charsToDraw(stampLines(text, 1, 1, kSampleTime, true));
  // Nothing but spaces would make an invisible stamp: that fails as in Helvetica.
  if (!winAnsiHolds(expandPlaceholders(text, 1, 1, kSampleTime).text) &&
      std::any_of(chars.begin(), chars.end(), [](char32_t c) { return !isSpaceChar(c); })) {
    Result<FontChoice> found = fontForText(std::string(text), chars);
    if (!found) return found.error();
    choice = *found;
    stamp.face = choice.font;
  }
  if (!stamp.face) {
    bool drawable = false;
    for (const std::string& line : stampLines(text, 1, 1, kSampleTime).lines) {
      for (char c : line) drawable = drawable || helveticaDraws(static_cast<unsigned char>(c));
    }
    if (!drawable) {
      std::string why;
      if (choice.missing) {
        why = "; no font has " + codeName(choice.missing) +
              (choice.missingEverywhere ? "" : " together with the text before it");
      }
      return failure("stamp text has no character that Helvetica can draw" + why);
    }
  }

  stamp.text = std::string(text);
  while (true) {
    const size_t comma = wmStr.find(',');
    const std::string_view piece = wmStr.substr(0, comma);
    const size_t colon = piece.find(':');
    const std::string_view key = trim(piece.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : trim(piece.substr(colon + 1));
    if (Error e = applySetting(stamp, key, value)) return e;
    if (comma == std::string_view::npos) break;
    wmStr.remove_prefix(comma + 1);
  }
  stamp.replaceEarlier = false;
  stamp.overContent = true;
  return stamp;
}

StampLayout layoutStamp(const StampSpec& stamp, int page, int pageCount, double width,
                        double height) {
  // Every "%" opens a placeholder, so "%t" in the text is exactly where the
  // clock is needed.
  const std::string timestamp =
      stamp.text.find("%t") != std::string::npos ? localTimestamp() : std::string();
  const StampFont* font = stamp.face.get();
  const Lines lines = stampLines(stamp.text, page, pageCount, timestamp, font != nullptr);

  std::vector<ShapedLine> shaped;
  std::vector<double> widths;  // thousandths of the size
  double widest = 0;
  for (const std::string& line : lines.lines) {
    if (font) {
      shaped.push_back(shapeLine(*font, line));
      widths.push_back(static_cast<double>(shaped.back().width) * 1000 / font->unitsPerEm);
    } else {
      widths.push_back(static_cast<double>(lineWidth(line)));
    }
    widest = std::max(widest, widths.back());
  }
  // The widest line spans `scale` of the page width, truncated to whole points.
  const double measured = (widest / 1000) * stamp.startSize;
  double size = measured > 0 ? std::trunc(((stamp.scale * width) * stamp.startSize) / measured) : 0;
  if (!(std::isfinite(size) && size > 0)) size = 0;

  // Helvetica's bounding box: 931 above the baseline, 225 below; a font's
  // own ascent and descent.
  const double em = font ? font->unitsPerEm : 1;
  const double lineSpacing = font ? (font->ascent + font->descent) / em : 1.156;  // of the size
  const size_t n = lines.lines.size();

  // On a short wide page the turned box can stand out above and below the
  // page: then the size shrinks, to hundredths, until it fits.
  const double angle = stamp.rotation * std::numbers::pi / 180;
  const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
  const double boxW = widest / 1000, boxH = static_cast<double>(n) * lineSpacing;  // of the size
  const double fits = std::min(width / (boxW * c + boxH * s), height / (boxW * s + boxH * c));
  if (size > fits) size = std::max(0.0, std::floor(fits * 100) / 100);

  const double lineHeight = lineSpacing * size;
  const double depth = std::ceil((font ? font->descent / em : 0.225) * size);
  const double boxWidth = (widest / 1000) * size;

  StampLayout layout;
  layout.width = boxWidth;
  layout.height = static_cast<double>(n) * lineHeight;
  layout.pageDependent = lines.pageDependent;
  std::string& out = layout.content;
  out = "q BT /F1 ";
  appendFixed(out, size, 2);
  // No shift: the box's lower-left corner is already at the origin.
  out += " Tf ET 1.00000 0.00000 0.00000 1.00000 0.00000 0.00000 cm ";
  for (size_t i = 0; i < n; ++i) {
    const double lineWidthPt = (widths[i] / 1000) * size;
    if (font) {
      // The glyphs stand in visual order, reordered and merged by shaping:
      // the line as typed is what copying and searching should find.
      out += "/Span <</ActualText <FEFF";
      appendUtf16Hex(out, shaped[i].readingText);
      out += ">>> BDC ";
    }
    out += "BT 0 Tw ";
    appendColor(out, stamp.stroke);
    out += "RG ";
    appendColor(out, stamp.fill);
    out += "rg ";
    appendFixed(out, boxWidth / 2 - lineWidthPt / 2, 2);
    out += ' ';
    appendFixed(out, static_cast<double>(n - 1 - i) * lineHeight + depth, 2);
    out += " Td " + std::to_string(stamp.renderMode) + " Tr ";
    if (font) {
      appendGlyphs(out, shaped[i], *font, size, layout.glyphs);
    } else {
      out += '(';
      appendLiteral(out, lines.lines[i]);
      out += ") Tj";
    }
    out += " ET ";
    if (font) out += "EMC ";
  }
  out += "Q ";
  return layout;
}

}  // namespace sw::pdfstamp
