#include "base/text_decoder.h"

#include "base/utf8.h"

namespace sw {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kBomLE = "\xFF\xFE";
constexpr std::string_view kBomBE = "\xFE\xFF";
constexpr char kInvalidUnit = '\xFF';

// Appends UTF-16 bytes to `out` as UTF-8. An odd byte, or a high surrogate
// waiting for its pair, is carried to the next piece.
void appendUtf16(TextDecoder& decoder, std::string_view bytes, std::string& out) {
  const bool le = decoder.encoding == TextEncoding::utf16le;
  std::string data = std::move(decoder.carry);
  data.append(bytes);
  decoder.carry.clear();
  auto unitAt = [&](size_t i) {
    const auto b0 = static_cast<unsigned char>(data[i]), b1 = static_cast<unsigned char>(data[i + 1]);
    return static_cast<char32_t>(le ? b0 | (b1 << 8) : (b0 << 8) | b1);
  };
  size_t i = 0;
  for (; i + 2 <= data.size(); i += 2) {
    const char32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 4 > data.size()) break;  // its pair is in the next piece
      const char32_t low = unitAt(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
      } else {
        out += kInvalidUnit;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      out += kInvalidUnit;
    } else {
      appendUtf8(out, unit);
    }
  }
  decoder.carry = data.substr(i);
}

// Settles the encoding from the byte-order mark at the start of `head`, or
// UTF-8 without one, and hands on what follows the mark.
void settleEncoding(TextDecoder& decoder, std::string& out) {
  std::string_view head = decoder.head;
  if (head.starts_with(kBom)) {
    decoder.encoding = TextEncoding::utf8;
    head.remove_prefix(kBom.size());
  } else if (head.starts_with(kBomLE) || head.starts_with(kBomBE)) {
    decoder.encoding = head[0] == kBomLE[0] ? TextEncoding::utf16le : TextEncoding::utf16be;
    head.remove_prefix(2);
  } else {
    decoder.encoding = TextEncoding::utf8;
  }
  const std::string rest(head);
  decoder.head.clear();
  if (decoder.encoding == TextEncoding::utf8) {
    out.append(rest);
  } else {
    appendUtf16(decoder, rest, out);
  }
}

}  // namespace

void decodeText(TextDecoder& decoder, std::string_view piece, std::string& out) {
  if (decoder.encoding == TextEncoding::unknown) {
    decoder.head.append(piece);
    // The longest mark is three bytes; a start that may still become one waits.
    if (decoder.head.size() < kBom.size() &&
        (kBom.starts_with(decoder.head) || decoder.head == "\xFF" || decoder.head == "\xFE")) {
      return;
    }
    settleEncoding(decoder, out);
  } else if (decoder.encoding == TextEncoding::utf8) {
    out.append(piece);
  } else {
    appendUtf16(decoder, piece, out);
  }
}

void finishText(TextDecoder& decoder, std::string& out) {
  if (decoder.encoding == TextEncoding::unknown) settleEncoding(decoder, out);
  if (!decoder.carry.empty()) out += kInvalidUnit;  // half a UTF-16 unit or pair
  decoder.carry.clear();
}

}  // namespace sw
