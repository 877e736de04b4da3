// Setting one line of a stamp text in a font: HarfBuzz shapes it, with right
// to left runs (Arabic, Hebrew) put in visual order; or, for a font standing
// in for Helvetica, glyph by glyph at Helvetica's widths.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pdfstamp/stamp_font.h"

namespace sw::pdfstamp {

struct ShapedGlyph {
  uint32_t glyph = 0;
  int32_t advance = 0;  // font units; the pen moves by this after the glyph
  int32_t dx = 0;       // font units; where the glyph sits against the pen
  int32_t dy = 0;
  std::string text;     // UTF-8 that this glyph stands for when copied; may be empty
};

struct ShapedLine {
  std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
  int64_t width = 0;                // sum of the advances
  // The line's characters as text extraction expects drawn text: the runs in
  // visual order, a right-to-left run's characters reversed, a left-to-right
  // run's as typed (a vowel sign drawn before its consonant still after it).
  // Readers turn right-to-left runs round, which gives the line as typed.
  std::string readingText;
};

// `line` is valid UTF-8 without line breaks.
ShapedLine shapeLine(const StampFont& font, std::string_view line);

// `codes` (WinAnsi, without line breaks) set as Helvetica sets them: one
// glyph per code, unshaped, each moving the pen by Helvetica's width. A code
// the font has no glyph for shows as a space.
ShapedLine setAtHelveticaWidths(const StampFont& font, std::string_view codes);

}  // namespace sw::pdfstamp
