#include <algorithm>
#include <cstring>

#include "base/ascii.h"
#include "pdf/filter_stages.h"
#include "pdf/lexer.h"

namespace sw::pdf {
Result<std::string> asciiHexDecode(std::string_view in, uint64_t limit) {
  std::string out;
  int high = -1;
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c == '>') break;
    if (isPdfWhitespace(c)) continue;
    int v = hexValue(static_cast<char>(c));
    if (v < 0)
      return Error::damaged("ASCIIHexDecode: invalid character at byte " + std::to_string(i));
    if (high < 0) {
      high = v;
      continue;
    }
    if (out.size() >= limit) return overLimit("ASCIIHexDecode", limit);
    out.push_back(static_cast<char>(high << 4 | v));
    high = -1;
  }
  if (high >= 0) {  // an odd count: the last digit is followed by 0
    if (out.size() >= limit) return overLimit("ASCIIHexDecode", limit);
    out.push_back(static_cast<char>(high << 4));
  }
  return out;
}

std::string asciiHexEncode(std::string_view in) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size() * 2 + in.size() / 32 + 1);
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
    if (i % 32 == 31) out.push_back('\n');
  }
  out.push_back('>');
  return out;
}

Result<std::string> ascii85Decode(std::string_view in, uint64_t limit) {
  // Written through an index into a string sized for the usual case (five
  // characters to four bytes); only "z" groups can make it grow.
  std::string out(std::min<uint64_t>(in.size() / 5 * 4 + 4, limit), '\0');
  size_t n = 0;
  auto room = [&](size_t k) {
    if (n + k > limit) return false;
    if (n + k > out.size()) out.resize(std::min<uint64_t>(std::max(out.size() * 2, n + k), limit));
    return true;
  };
  uint64_t group = 0;
  int count = 0;
  size_t i = 0;
  if (in.substr(0, 2) == "<~") i = 2;  // some writers keep the opening bracket
  const auto* src = reinterpret_cast<const unsigned char*>(in.data());
  for (; i < in.size(); ++i) {
    // Most groups are five digits in a row: taken at once while they last,
    // with the bytes kept in locals (a char store may alias anything).
    if (count == 0) {
      char* dst = out.data();
      while (in.size() - i >= 5 && out.size() - n >= 4) {
        const uint32_t d0 = src[i] - 33u, d1 = src[i + 1] - 33u, d2 = src[i + 2] - 33u,
                       d3 = src[i + 3] - 33u, d4 = src[i + 4] - 33u;
        if ((d0 >= 85u) | (d1 >= 85u) | (d2 >= 85u) | (d3 >= 85u) | (d4 >= 85u)) break;
        const uint64_t v = uint64_t{(d0 * 85 + d1) * 85 + d2} * 7225 + d3 * 85 + d4;
        if (v > 0xFFFFFFFFu) break;
        for (int s = 0; s < 4; ++s) dst[n + static_cast<size_t>(s)] = static_cast<char>(v >> (24 - 8 * s));
        n += 4;
        i += 5;
      }
      if (i == in.size()) break;
    }
    const unsigned char c = static_cast<unsigned char>(in[i]);
    if (static_cast<unsigned>(c - '!') < 85u) {
      group = group * 85 + (c - '!');
      if (++count < 5) continue;
      if (group > 0xFFFFFFFFu)
        return Error::damaged("ASCII85Decode: group out of range at byte " + std::to_string(i));
      if (!room(4)) return overLimit("ASCII85Decode", limit);
      for (int s = 24; s >= 0; s -= 8) out[n++] = static_cast<char>((group >> s) & 0xFF);
      group = 0;
      count = 0;
    } else if (c == '~') {
      break;  // "~>" ends the data
    } else if (c == 'z' && count == 0) {
      if (!room(4)) return overLimit("ASCII85Decode", limit);
      for (int k = 0; k < 4; ++k) out[n++] = '\0';
    } else if (!isPdfWhitespace(c)) {
      return Error::damaged("ASCII85Decode: invalid character at byte " + std::to_string(i));
    }
  }
  if (count == 1) return Error::damaged("ASCII85Decode: a final group of one character");
  if (count > 1) {
    // 7.4.3: a final group of n characters is padded with "u" and gives n - 1 bytes.
    for (int k = count; k < 5; ++k) group = group * 85 + 84;
    if (group > 0xFFFFFFFFu) return Error::damaged("ASCII85Decode: final group out of range");
    if (!room(static_cast<size_t>(count - 1))) return overLimit("ASCII85Decode", limit);
    for (int k = 0; k < count - 1; ++k) out[n++] = static_cast<char>((group >> (24 - 8 * k)) & 0xFF);
  }
  out.resize(n);
  return out;
}

std::string ascii85Encode(std::string_view in) {
  // At most five characters per four bytes, a line feed after every 72
  // characters, and the closing "~>".
  const size_t chars = (in.size() + 3) / 4 * 5;
  std::string out(chars + chars / 72 + 2, '\0');
  char* p = out.data();
  auto digits = [&p](uint32_t group, size_t count) {
    // The first two digits and the last three, worked out side by side.
    const uint32_t high = group / 614125u, low = group % 614125u;  // 85^3
    const char d[5] = {static_cast<char>('!' + high / 85), static_cast<char>('!' + high % 85),
                       static_cast<char>('!' + low / 7225), static_cast<char>('!' + low / 85 % 85),
                       static_cast<char>('!' + low % 85)};
    for (size_t k = 0; k < count; ++k) *p++ = d[k];
  };
  size_t i = 0;
  for (; in.size() - i >= 4; i += 4) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) group = group << 8 | static_cast<unsigned char>(in[i + k]);
    if (group == 0) *p++ = 'z';
    else digits(group, 5);
  }
  if (i < in.size()) {
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k)
      group = group << 8 | (i + k < in.size() ? static_cast<unsigned char>(in[i + k]) : 0u);
    digits(group, in.size() - i + 1);
  }
  // The characters were written in one run: spread into lines from the end,
  // so that each part moves before anything lands on it.
  const size_t length = static_cast<size_t>(p - out.data()), lines = length / 72;
  char* base = out.data();
  std::memmove(base + lines * 73, base + lines * 72, length - lines * 72);
  for (size_t k = lines; k-- > 0;) {
    std::memmove(base + k * 73, base + k * 72, 72);
    base[k * 73 + 72] = '\n';
  }
  p = base + length + lines;
  *p++ = '~';
  *p++ = '>';
  out.resize(static_cast<size_t>(p - out.data()));
  return out;
}

}  // namespace sw::pdf
