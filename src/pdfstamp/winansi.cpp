#include "pdfstamp/winansi.h"

#include <cstddef>

namespace sw::pdfstamp {
namespace {

// Code page 1252 at 128-159, as Unicode; 0 where it leaves a code unused.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char winAnsiCode(char32_t c) {
  if (c < 256) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    if (kCp1252High[i] == c) return static_cast<char>(128 + i);
  }
  return ' ';
}

// Decodes the character at `text[i]` into `c` and returns its length in
// bytes, or 0 where strict UTF-8 (no overlong form, surrogate or value above
// U+10FFFF) ends or is broken there.
size_t decodeUtf8(std::string_view text, size_t i, char32_t& c) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length;
  char32_t min;
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    c = (c << 6) | (next & 0x3F);
  }
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::optional<std::u32string> codePoints(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    const size_t length = decodeUtf8(text, i, c);
    if (length == 0) return std::nullopt;
    out += c;
    i += length;
  }
  return out;
}

bool winAnsiHolds(std::string_view text) {
  const auto chars = codePoints(text);
  if (!chars) return true;
  for (char32_t c : *chars) {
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
