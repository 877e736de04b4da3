/*
 * Assembles the opening segments of a JPEG in a stack buffer and hands them to the BitWriter in
 * one raw call, so their FF bytes are not stuffed. Only the height and width vary between
 * pictures. It has to run before any entropy-coded bits are put, since raw bytes bypass the bit
 * accumulator.
 */
#include "image/jpeg_header.h"

#include <initializer_list>
#include <utility>

#include "image/jpeg_tables.h"

namespace sw::image::jpeg {
namespace {

// Big-endian, as JPEG requires; bits above the low 16 are lost.
void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

}  // namespace

void writeHeader(uint32_t width, uint32_t height, BitWriter& out) {
  // One term per segment, markers included; a changed segment needs its term and its length bytes
  // changed too.
  uint8_t h[2 + 134 + 19 + 420 + 14];
  uint8_t* p = h;
  auto bytes = [&](std::initializer_list<uint8_t> list) {
    for (uint8_t b : list) *p++ = b;
  };
  bytes({0xFF, 0xD8});
  bytes({0xFF, 0xDB, 0x00, 132});
  for (int t = 0; t < 2; ++t) {
    const auto& table = t == 0 ? kLuminanceQuant : kChrominanceQuant;
    *p++ = static_cast<uint8_t>(t);
    // DQT stores its entries in zig-zag order, while the tables are indexed by row and column.
    for (size_t k = 0; k < 64; ++k) *p++ = table[zigzag[k]];
  }
  bytes({0xFF, 0xC0, 0x00, 17, 8});
  put16(p, height);
  put16(p + 2, width);
  p += 4;
  bytes({3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  bytes({0xFF, 0xC4, 0x01, 0xA2});  // 2 + 4 * 17 + 12 + 162 + 12 + 162
  // The high digit of an id is 0 for DC and 1 for AC, the low digit the table number that the scan
  // header refers to.
  const std::pair<uint8_t, const HuffmanSpec*> tables[4] = {
      {0x00, &kLuminanceDc}, {0x10, &kLuminanceAc}, {0x01, &kChrominanceDc}, {0x11, &kChrominanceAc}};
  for (const auto& [id, table] : tables) {
    *p++ = id;
    for (uint8_t c : table->counts) *p++ = c;
    for (int i = 0; i < table->symbolCount; ++i) *p++ = table->symbols[i];
  }
  bytes({0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  out.raw(h, static_cast<size_t>(p - h));
}

}  // namespace sw::image::jpeg
