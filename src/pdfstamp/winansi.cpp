/*
 * Converts UTF-8 text to single-byte WinAnsi codes and such codes back to characters. toWinAnsi
 * and winAnsiHolds both decode with codePoints and map with winAnsiCode, so the check and the
 * conversion agree on which characters are lost.
 */
#include "pdfstamp/winansi.h"

#include <cstddef>

#include "base/utf8.h"

namespace sw::pdfstamp {
namespace {

// Code page 1252 at 128-159, as Unicode; 0 where it leaves a code unused.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Searches the table by value: U+2122 stands at index 25 and gives 153. The zero entries never
// match, since code points below 256 have already returned.
char winAnsiCode(char32_t c) {
  if (c < 256) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return static_cast<char>(128 + i);
  }
  return ' ';
}

}  // namespace

char32_t winAnsiChar(unsigned char code) {
  return code >= 128 && code < 160 ? kCp1252High[code - 128] : code;
}

std::optional<std::u32string> codePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit unit = decodeUtf8(text, i);
    if (!unit.valid) return std::nullopt;
    out += unit.codePoint;
    i += unit.length;
  }
  return out;
}

bool winAnsiHolds(std::string_view text) {
  const auto chars = codePoints(text);
  if (!chars) return true;
  for (char32_t c : *chars) {
    // A real space also maps to a space, so it is ruled out before that code counts as a loss.
    if (c != ' ' && winAnsiCode(c) == ' ') return false;
  }
  return true;
}

std::string toWinAnsi(std::string_view text) {
  const auto chars = codePoints(text);
  if (!chars) return std::string(text);
  std::string out;
  out.reserve(chars->size());
  for (char32_t c : *chars) out += winAnsiCode(c);
  return out;
}

}  // namespace sw::pdfstamp
