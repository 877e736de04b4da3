#include "pdfstamp/stamp_spec.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

#include "base/ascii.h"
#include "base/utf8.h"
#include "pdfstamp/fixed_number.h"
#include "pdfstamp/font_choice.h"
#include "pdfstamp/helvetica.h"
#include "pdfstamp/placeholders.h"
#include "pdfstamp/stamp_lines.h"
#include "pdfstamp/winansi.h"

namespace sw::pdfstamp {
namespace {

Error failure(std::string_view text) { return Error::settings("pdf: " + std::string(text)); }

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

// Characters that take no glyph of their own: controls, and the invisible
// format characters that shaping hides (joiners, marks of direction,
// variation selectors).
bool needsNoGlyph(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0100 && c <= 0xE01EF);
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

Result<StampSpec> parseStamp(std::string_view text, std::string_view wmStr, FontCache* fonts) {
  // fixed text: users and scripts match it
  if (trimAscii(text).empty()) return failure("stamp text must not be empty");
  StampSpec stamp;
  // Placeholders always give digits, so any page and time serve these checks.
  constexpr std::string_view kSampleTime = "2000-01-01 00:00";
  FontChoice choice;
  const std::u32string chars = charsToDraw(stampLines(text, 1, 1, kSampleTime, true));
  // Nothing but spaces would make an invisible stamp: that fails as in Helvetica.
  if (!winAnsiHolds(expandPlaceholders(text, 1, 1, kSampleTime).text) &&
      std::any_of(chars.begin(), chars.end(), [](char32_t c) { return !isSpaceSeparator(c); })) {
    FontCache once;
    Result<FontChoice> found = fontForText(std::string(text), chars, fonts ? *fonts : once);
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
    const std::string_view key = trimAscii(piece.substr(0, colon));
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : trimAscii(piece.substr(colon + 1));
    if (Error e = applySetting(stamp, key, value)) return e;
    if (comma == std::string_view::npos) break;
    wmStr.remove_prefix(comma + 1);
  }
  stamp.replaceEarlier = false;
  stamp.overContent = true;
  return stamp;
}

}  // namespace sw::pdfstamp
