// The JPEG writer's Huffman coding of quantised blocks with the standard
// tables.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "image/jpeg_bit_writer.h"
#include "image/jpeg_tables.h"

namespace sw::image::jpeg {

// Huffman codes by symbol, derived from a DHT table (JPEG Annex C).
struct HuffmanCodes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
};

constexpr HuffmanCodes makeCodes(const HuffmanSpec& table) {
  HuffmanCodes c;
  uint32_t code = 0;
  size_t k = 0;
  for (size_t len = 1; len <= 16; ++len) {
    for (size_t i = 0; i < table.counts[len - 1]; ++i, ++k) {
      c.code[table.symbols[k]] = static_cast<uint16_t>(code++);
      c.length[table.symbols[k]] = static_cast<uint8_t>(len);
    }
    code <<= 1;
  }
  return c;
}

inline constexpr HuffmanCodes kLuminanceDcCodes = makeCodes(kLuminanceDc);
inline constexpr HuffmanCodes kLuminanceAcCodes = makeCodes(kLuminanceAc);
inline constexpr HuffmanCodes kChrominanceDcCodes = makeCodes(kChrominanceDc);
inline constexpr HuffmanCodes kChrominanceAcCodes = makeCodes(kChrominanceAc);

// Codes one block (coefficients in zig-zag order, bit k of `nonZero` set for
// each non-zero one): the DC difference, then the AC run-lengths with ZRL for
// sixteen zeros and EOB after the last non-zero coefficient.
inline void encodeBlock(const int16_t* zz, uint64_t nonZero, int& previousDc, const HuffmanCodes& dc,
                        const HuffmanCodes& ac, BitWriter& out) {
  auto putValue = [&](const HuffmanCodes& codes, int symbolRun, int value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    const int size = static_cast<int>(std::bit_width(magnitude));  // 0..15, unsigned before C++23
    const auto symbol = static_cast<size_t>((symbolRun << 4) | size);
    const uint32_t extra = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    out.put((uint32_t{codes.code[symbol]} << size) | extra, codes.length[symbol] + size);
  };

  const int dcValue = zz[0];
  putValue(dc, 0, dcValue - previousDc);
  previousDc = dcValue;

  nonZero &= ~uint64_t{1};
  int last = 0;
  while (nonZero != 0) {
    const int k = std::countr_zero(nonZero);
    nonZero &= nonZero - 1;
    int run = k - last - 1;
    for (; run >= 16; run -= 16) out.put(ac.code[0xF0], ac.length[0xF0]);
    putValue(ac, run, zz[k]);
    last = k;
  }
  if (last != 63) out.put(ac.code[0x00], ac.length[0x00]);
}

}  // namespace sw::image::jpeg
