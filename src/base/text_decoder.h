// Text that arrives in pieces, turned into UTF-8: a byte-order mark at the
// very start says UTF-8 (the mark is dropped) or UTF-16 of either byte
// order; text without one is taken as UTF-8. A UTF-16 code unit that is not
// valid (a lone surrogate, half a unit at the end) comes out as the byte
// 0xFF, which is never valid UTF-8, so a reader refuses it as it refuses
// invalid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace sw {

enum class TextEncoding { unknown, utf8, utf16le, utf16be };

struct TextDecoder {
  TextEncoding encoding = TextEncoding::unknown;  // known once the byte-order mark is read
  std::string head;   // the first bytes, until the encoding is known
  std::string carry;  // UTF-16: an odd byte, or a high surrogate's two bytes
};

// Appends the UTF-8 of the next `piece` to `out`. Bytes that may still turn
// out to be a mark, or half a UTF-16 unit or pair, wait for the next piece.
void decodeText(TextDecoder& decoder, std::string_view piece, std::string& out);

// Appends what is left after the last piece: a lone partial mark as text.
void finishText(TextDecoder& decoder, std::string& out);

}  // namespace sw
