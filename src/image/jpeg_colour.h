// The JPEG writer's colour conversion of working-picture rows to Y, Cb and
// Cr planes, and the 2 x 2 chroma averaging, in scalar, SSE2 and AVX2 forms
// that give the same bytes.
//
// Integer conversion of each pixel (alpha ignored):
//   Y  = (19595 R + 38470 G + 7471 B + 32768) >> 16
//   Cb = clamp(-11056 R - 21712 G + 32768 B + 8421376) >> 16
//   Cr = clamp(32768 R - 27440 G - 5328 B + 8421376) >> 16
// 8421376 = 257 * 32768. For 8-bit input the Cb and Cr sums lie in
// 0 .. 2^24, so the clamp to 255 only has to bring 2^24 itself down by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace sw::image::jpeg {

// Converts one row of `width` pixels, the last one repeated up to the next
// multiple of 16; each plane needs room for that many samples.
using ConvertRow = void (*)(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr);
void convertRowScalar(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr);
void convertRowSse2(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr);
void convertRowAvx2(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr);

// Averages 2 x 2 samples of the rows `a` and `b` into one, `width` (a
// multiple of 16) samples in, width / 2 out.
using Downsample = void (*)(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out);
void downsampleScalar(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out);
void downsampleSse2(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out);

// A row converted 16 pixels at a time by `convert`.
template <void (*convert)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*)>
[[gnu::always_inline]] inline void convertRowWith(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb,
                                                  uint8_t* cr) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) convert(px + size_t{x} * 4, y + x, cb + x, cr + x);
  if (x < width) {
    uint8_t edge[64];
    const uint32_t inside = width - x;
    std::memcpy(edge, px + size_t{x} * 4, inside * 4);
    for (uint32_t i = inside; i < 16; ++i) std::memcpy(edge + 4 * i, edge + 4 * (inside - 1), 4);
    convert(edge, y + x, cb + x, cr + x);
  }
}

}  // namespace sw::image::jpeg
