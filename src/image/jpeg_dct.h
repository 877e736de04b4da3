// The JPEG writer's forward DCT and quantisation of one 8 x 8 block, shared
// by its scalar, SSE2 and AVX2 forms, which give the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "image/jpeg_tables.h"

namespace sw::image::jpeg {

// The forward DCT below leaves coefficient (u, v) scaled by
// 8 * s[u] * s[v], with s[0] = 1 and s[k] = cos(k * pi / 16) * sqrt(2).
constexpr double kAanScale[8] = {1.0,         1.387039845, 1.306562965, 1.175875602,
                                 1.0,         0.785694958, 0.541196100, 0.275899379};

// Multipliers that undo the DCT's scaling and divide by the quantiser, laid
// out like the DCT's output, which is transposed: (u, v) at u * 8 + v.
struct Quantiser {
  std::array<float, 64> scale{};
  float dcDivisor = 1;  // the DC is an exact sum, so divide exactly to keep its halves
};

constexpr Quantiser makeQuantiser(const std::array<uint8_t, 64>& table) {
  Quantiser q;
  q.dcDivisor = static_cast<float>(table[0] * 8);
  for (size_t v = 0; v < 8; ++v) {  // vertical frequency
    for (size_t u = 0; u < 8; ++u) {  // horizontal frequency
      q.scale[u * 8 + v] = static_cast<float>(1.0 / (table[v * 8 + u] * kAanScale[u] * kAanScale[v] * 8.0));
    }
  }
  return q;
}

inline constexpr Quantiser kLumaQuantiser = makeQuantiser(kLuminanceQuant);
inline constexpr Quantiser kChromaQuantiser = makeQuantiser(kChrominanceQuant);

// Forward DCT and quantisation of the 8 x 8 samples `stride` bytes apart,
// out in zig-zag order; returns bit k set for each non-zero coefficient k.
using DctQuantise = uint64_t (*)(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz);
uint64_t dctQuantiseScalar(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz);
uint64_t dctQuantiseSse2(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz);
uint64_t dctQuantiseAvx2(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz);

// The Arai-Agui-Nakajima 8-point DCT of d[0..7], for a float or for a vector
// of floats that carries several transforms side by side. Every step is one
// rounded float operation in a fixed order, so all kinds give the same bits.
template <class V>
[[gnu::always_inline]] inline void aanDct(V* d) {
  const V t0 = d[0] + d[7], t7 = d[0] - d[7];
  const V t1 = d[1] + d[6], t6 = d[1] - d[6];
  const V t2 = d[2] + d[5], t5 = d[2] - d[5];
  const V t3 = d[3] + d[4], t4 = d[3] - d[4];

  const V e10 = t0 + t3, e13 = t0 - t3;
  const V e11 = t1 + t2, e12 = t1 - t2;
  d[0] = e10 + e11;
  d[4] = e10 - e11;
  const V z1 = (e12 + e13) * 0.707106781f;
  d[2] = e13 + z1;
  d[6] = e13 - z1;

  const V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const V z5 = (o10 - o12) * 0.382683433f;
  const V z2 = o10 * 0.541196100f + z5;
  const V z4 = o12 * 1.306562965f + z5;
  const V z3 = o11 * 0.707106781f;
  const V z11 = t7 + z3, z13 = t7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// Where the k-th zig-zag coefficient sits in the DCT's transposed output.
constexpr std::array<uint8_t, 64> makeZigzagTransposed() {
  std::array<uint8_t, 64> z{};
  for (size_t k = 0; k < 64; ++k) z[k] = static_cast<uint8_t>((zigzag[k] % 8) * 8 + zigzag[k] / 8);
  return z;
}
inline constexpr std::array<uint8_t, 64> kZigzagTransposed = makeZigzagTransposed();

// Rounds to the nearest integer, halves away from zero.
inline int roundHalfAway(float v) {
  const int r = static_cast<int>(v);  // toward zero
  const float frac = v - static_cast<float>(r);
  return r + (frac >= 0.5f) - (frac <= -0.5f);
}

// Quantised coefficients, transposed, into zig-zag order; the DC from the
// exact sum `dc`.
template <class Int>
inline void toZigzag(const Int* transposed, float dc, const Quantiser& q, int16_t* zz) {
  // Unrolled, the table's entries become constant offsets.
#pragma GCC unroll 63
  for (size_t k = 1; k < 64; ++k) zz[k] = static_cast<int16_t>(transposed[kZigzagTransposed[k]]);
  zz[0] = static_cast<int16_t>(roundHalfAway(dc / q.dcDivisor));
}

#if defined(__SSE2__) || defined(_M_X64)
// Bit k set for each non-zero coefficient, for the SSE2 and AVX2 forms.
inline uint64_t nonZeroBitsSse2(const int16_t* zz) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t bits = 0;
  for (int g = 0; g < 4; ++g) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * g)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * g + 8)), zero);
    const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    bits |= uint64_t{~zeros & 0xFFFF} << (16 * g);
  }
  return bits;
}
#endif

}  // namespace sw::image::jpeg
