// The stamp font as a PDF font: a Type 0 font over a subset of the file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_font.h"

namespace sw::pdfstamp {

// Glyphs drawn, each with the text it stands for (see ShapedGlyph).
using GlyphTexts = std::map<uint32_t, std::string>;

// Makes the Type 0 font (Identity-H; a CIDFontType2 over /FontFile2, or a
// CIDFontType0 over /FontFile3 /OpenType for CFF outlines) holding a subset
// with only `glyphs`, under their own glyph numbers, with their /W widths and
// a /ToUnicode map; stores it as object `ref`.
Error embedFont(pdf::Document& doc, pdf::Ref ref, const StampFont& font, const GlyphTexts& glyphs);

// Appends `utf8` as UTF-16BE in hex digits, as /ToUnicode and /ActualText
// take text; an invalid byte becomes U+FFFD.
void appendUtf16Hex(std::string& out, std::string_view utf8);

}  // namespace sw::pdfstamp
