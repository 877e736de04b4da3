/*
 * Decodes UTF-8 strictly, encodes it, and builds the showing and trimming of text on the decoder.
 * Both of those advance by the length of each decoded unit, which is at least 1, so they end on
 * any input. An invalid byte is taken alone, and decoding resumes at the very next byte.
 */
#include "base/utf8.h"

#include <algorithm>

namespace sw {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

Utf8Unit decodeUtf8(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1, true};

  size_t length = 0;
  char32_t cp = 0;
  // Past the lead byte, only the second byte can make a sequence overlong, a surrogate or too
  // large, so narrowing its range is enough: E0 80 80 fails because 80 is below A0.
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;   // overlong
    if (b0 == 0xED) high = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;   // overlong
    if (b0 == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0xFFFD, 1, false};
  }
  // A sequence cut off by the end of the text gives up its lead byte alone.
  if (text.size() - pos < length) return {0xFFFD, 1, false};
  for (size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(pos + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {0xFFFD, 1, false};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 through 0x82 to 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, length, true};
}

size_t appendShowable(std::string& out, std::string_view text, bool replaceInvalid) {
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++characters) {
    const Utf8Unit unit = decodeUtf8(text, i);
    if (unit.valid ? isControl(unit.codePoint) : replaceInvalid) {
      out.append(kReplacement);
    } else {
      out.append(text.substr(i, unit.length));
    }
    i += unit.length;
  }
  return characters;
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isSpaceSeparator(char32_t c) {
  return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool isWhiteSpace(char32_t c) {
  return isSpaceSeparator(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

std::string_view trimWhiteSpace(std::string_view text) {
  // Text of white space alone leaves begin at the size and end at 0, so the result is empty; " a "
  // gives begin 1 and end 2.
  size_t begin = text.size(), end = 0;
  for (size_t i = 0; i < text.size();) {
    const Utf8Unit unit = decodeUtf8(text, i);
    if (!(unit.valid && isWhiteSpace(unit.codePoint))) {
      begin = std::min(begin, i);
      end = i + unit.length;
    }
    i += unit.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

}  // namespace sw
