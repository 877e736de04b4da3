// Helvetica glyph widths for the single-byte codes of WinAnsiEncoding.
#pragma once

namespace sw::pdfstamp {

// Advance width of `code` in thousandths of the font size; 1000 for a code
// that WinAnsiEncoding leaves without a glyph.
int helveticaWidth(unsigned char code);

// Whether `code` puts ink on the page: it has a glyph and is not the space.
bool helveticaDraws(unsigned char code);

}  // namespace sw::pdfstamp
