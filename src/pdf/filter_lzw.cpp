#include <array>
#include <unordered_map>

#include "pdf/filter_stages.h"

namespace sw::pdf {
namespace {

constexpr int kClear = 256, kEnd = 257, kFirst = 258, kMaxCodes = 4096;

// The width of the next code while the decoder's table has `next` entries
// (7.4.4.2): with EarlyChange the width grows one entry early.
int codeWidth(int next, bool earlyChange) {
  int n = next + (earlyChange ? 1 : 0);
  return n < 512 ? 9 : n < 1024 ? 10 : n < 2048 ? 11 : 12;
}

}  // namespace

Result<std::string> lzwDecode(std::string_view in, bool earlyChange, uint64_t limit) {
  struct Entry {
    uint16_t prefix;  // code of the sequence without its last byte
    uint8_t last;
    uint8_t first;
    uint16_t length;
  };
  std::array<Entry, kMaxCodes> table;
  auto entry = [&table](int code) -> Entry& { return table[static_cast<size_t>(code)]; };
  for (int i = 0; i < 256; ++i) entry(i) = {0, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};

  std::string out;
  int next = kFirst, previous = -1;
  uint32_t buffer = 0;
  int bits = 0;
  size_t pos = 0;
  for (;;) {
    const int width = codeWidth(next, earlyChange);
    while (bits < width && pos < in.size()) {
      buffer = (buffer << 8) | static_cast<unsigned char>(in[pos++]);
      bits += 8;
    }
    if (bits < width) break;  // the data ends without an end-of-data code
    const int code = static_cast<int>((buffer >> (bits - width)) & ((1u << width) - 1));
    bits -= width;
    if (code == kEnd) break;
    if (code == kClear) {
      next = kFirst;
      previous = -1;
      continue;
    }
    if (previous < 0 ? code >= kFirst : code > next)
      return Error::damaged("LZWDecode: invalid code " + std::to_string(code) + " at byte " +
                            std::to_string(pos));
    if (previous >= 0 && next < kMaxCodes) {
      // The new entry is the previous sequence plus the first byte of this
      // one; for code == next that byte is the previous sequence's first.
      const uint8_t first = code < next ? entry(code).first : entry(previous).first;
      entry(next) = {static_cast<uint16_t>(previous), first, entry(previous).first,
                     static_cast<uint16_t>(entry(previous).length + 1)};
      ++next;
    }
    const size_t length = entry(code).length;
    if (out.size() + length > limit)
      return overLimit("LZWDecode", limit);
    out.resize(out.size() + length);
    size_t at = out.size();
    for (int c = code; at > out.size() - length; c = entry(c).prefix)
      out[--at] = static_cast<char>(entry(c).last);
    previous = code;
  }
  return out;
}

std::string lzwEncode(std::string_view in, bool earlyChange) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  // The decoder defines each entry one code later than the encoder, so a
  // code is written in the width for one entry fewer than the encoder has.
  int next = kFirst;
  auto emit = [&](int code, int tableSize) {
    const int width = codeWidth(tableSize, earlyChange);
    buffer = (buffer << width) | static_cast<uint32_t>(code);
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
      bits -= 8;
    }
  };
  std::unordered_map<uint32_t, uint16_t> table;  // (prefix code << 8 | byte) -> code
  emit(kClear, next - 1);
  int current = -1;
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (current < 0) {
      current = c;
      continue;
    }
    const uint32_t key = static_cast<uint32_t>(current) << 8 | c;
    if (auto it = table.find(key); it != table.end()) {
      current = it->second;
      continue;
    }
    emit(current, next - 1);
    table.emplace(key, static_cast<uint16_t>(next++));
    current = c;
    if (next == kMaxCodes - 1) {  // start a new table before the decoder's fills up
      emit(kClear, next - 1);
      table.clear();
      next = kFirst;
    }
  }
  if (current >= 0) {
    emit(current, next - 1);
    emit(kEnd, next);  // the decoder has added the entry for that last code
  } else {
    emit(kEnd, next - 1);
  }
  if (bits > 0) out.push_back(static_cast<char>((buffer << (8 - bits)) & 0xFF));
  return out;
}

}  // namespace sw::pdf
