// Text to the single-byte codes of WinAnsiEncoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace sw::pdfstamp {

// Valid UTF-8 becomes one code per character: code points below 256 as
// themselves, the characters of code page 1252 at 128-159 as their bytes
// there, any other as a space. Text that is not valid UTF-8 (for example
// typed in a legacy code page) is returned unchanged, byte for byte.
std::string toWinAnsi(std::string_view text);

// The character a code stands for: code page 1252's at 128-159, else the
// code point of the same number; 0 for the five codes it leaves unused.
char32_t winAnsiChar(unsigned char code);

// Whether toWinAnsi keeps every character of `text`: true for text that is
// not valid UTF-8, false where some character would become a space.
bool winAnsiHolds(std::string_view text);

// The code points of valid UTF-8, or nothing for text that is not.
std::optional<std::u32string> codePoints(std::string_view text);

}  // namespace sw::pdfstamp
