#include "pdfstamp/stamp_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "pdfstamp/embed_font.h"
#include "pdfstamp/fixed_number.h"
#include "pdfstamp/helvetica.h"
#include "pdfstamp/placeholders.h"
#include "pdfstamp/shape.h"
#include "pdfstamp/stamp_lines.h"

namespace sw::pdfstamp {
namespace {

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

// The font size for lines `widest` thousandths of the size wide and
// `linesHigh` sizes high together on a viewport of `width` x `height`.
double fontSize(const StampSpec& stamp, double widest, double linesHigh, double width,
                double height) {
  // The widest line spans `scale` of the page width, truncated to whole points.
  const double measured = (widest / 1000) * stamp.startSize;
  double size = measured > 0 ? std::trunc(((stamp.scale * width) * stamp.startSize) / measured) : 0;
  if (!(std::isfinite(size) && size > 0)) size = 0;

  // On a short wide page the turned box can stand out above and below the
  // page: then the size shrinks, to hundredths, until it fits.
  const double angle = stamp.rotation * std::numbers::pi / 180;
  const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
  const double boxW = widest / 1000, boxH = linesHigh;  // of the size
  const double fits = std::min(width / (boxW * c + boxH * s), height / (boxW * s + boxH * c));
  if (size > fits) size = std::max(0.0, std::floor(fits * 100) / 100);
  return size;
}

}  // namespace

StampLayout layoutStamp(const StampSpec& stamp, int page, int pageCount, double width,
                        double height) {
  // Every "%" opens a placeholder, so "%t" in the text is exactly where the
  // clock is needed.
  const std::string timestamp =
      stamp.text.find("%t") != std::string::npos ? localTimestamp() : std::string();
  const StampFont* font = stamp.face.get();
  // The font whose own metrics measure the text; null: Helvetica's.
  const StampFont* own = stamp.standsInForHelvetica ? nullptr : font;
  const Lines lines = stampLines(stamp.text, page, pageCount, timestamp, own != nullptr);

  std::vector<ShapedLine> shaped;
  std::vector<double> widths;  // thousandths of the size
  double widest = 0;
  for (const std::string& line : lines.lines) {
    if (own) {
      shaped.push_back(shapeLine(*font, line));
      widths.push_back(static_cast<double>(shaped.back().width) * 1000 / font->unitsPerEm);
    } else {
      if (font) shaped.push_back(setAtHelveticaWidths(*font, line));
      widths.push_back(static_cast<double>(lineWidth(line)));
    }
    widest = std::max(widest, widths.back());
  }
  // Helvetica's bounding box: 931 above the baseline, 225 below; a font's
  // own ascent and descent.
  const double em = own ? own->unitsPerEm : 1;
  const double lineSpacing =
      own ? (own->ascent + own->descent) / em : 1.156;  // of the size
  const size_t n = lines.lines.size();
  const double size = fontSize(stamp, widest, static_cast<double>(n) * lineSpacing, width, height);

  const double lineHeight = lineSpacing * size;
  const double depth = std::ceil((own ? own->descent / em : 0.225) * size);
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
