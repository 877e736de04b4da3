#include "image/ycc_row.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SEALWICK_YCC_AVX2 1
#endif

#include "image/convert.h"
#include "image/kernels.h"

namespace sw::image {
namespace {

#if defined(__SSE2__) || defined(_M_X64)
// A 32-bit lane holding the 16-bit values `lo` and `hi`, the operand pmaddwd
// multiplies pairwise.
constexpr int32_t pair16(int32_t lo, int32_t hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFF));
}

int32_t load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// yccSums for four pixels, one to a 32-bit lane, then yccByte of each sum:
// the arithmetic shift leaves negative sums negative and sums of 2^24 or more
// above 255, and the saturating packs clamp both.
//   R = 65793 Y + 91881 Cr'             = 257 Y + 26345 Cr'  + (Y + Cr') << 16
//   G = 65793 Y - 22554 Cb' - 46802 Cr' = -22554 Cb' + 18734 Cr' + 257 Y + (Y - Cr') << 16
//   B = 65793 Y + 116130 Cb'            = 257 Y - 14942 Cb'  + (Y + 2 Cb') << 16
// with Cb' = Cb - 128 and Cr' = Cr - 128; every sum fits in 32 bits.
void sums4(const uint8_t* ycc, __m128i& r, __m128i& g, __m128i& b) {
  const __m128i v = _mm_setr_epi32(load32(ycc), load32(ycc + 3), load32(ycc + 6), load32(ycc + 9));
  const __m128i byte = _mm_set1_epi32(0xFF), bias = _mm_set1_epi32(128);
  const __m128i y = _mm_and_si128(v, byte);
  const __m128i cb = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(v, 8), byte), bias);
  const __m128i cr = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(v, 16), byte), bias);
  const __m128i crHigh = _mm_slli_epi32(cr, 16);
  const __m128i yCr = _mm_or_si128(y, crHigh);
  const __m128i yCb = _mm_or_si128(y, _mm_slli_epi32(cb, 16));
  const __m128i cbCr = _mm_or_si128(_mm_and_si128(cb, _mm_set1_epi32(0xFFFF)), crHigh);
  r = _mm_add_epi32(_mm_madd_epi16(yCr, _mm_set1_epi32(pair16(257, 26345))),
                    _mm_slli_epi32(_mm_add_epi32(y, cr), 16));
  g = _mm_add_epi32(_mm_madd_epi16(cbCr, _mm_set1_epi32(pair16(-22554, 18734))),
                    _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y, 8), y),
                                  _mm_slli_epi32(_mm_sub_epi32(y, cr), 16)));
  b = _mm_add_epi32(_mm_madd_epi16(yCb, _mm_set1_epi32(pair16(257, -14942))),
                    _mm_slli_epi32(_mm_add_epi32(y, _mm_add_epi32(cb, cb)), 16));
  r = _mm_srai_epi32(r, 16);
  g = _mm_srai_epi32(g, 16);
  b = _mm_srai_epi32(b, 16);
}

// Sixteen pixels; reads one byte past the 48 it converts.
void convert16(const uint8_t* ycc, uint8_t* out) {
  __m128i r[4], g[4], b[4];
  for (int q = 0; q < 4; ++q) sums4(ycc + 12 * q, r[q], g[q], b[q]);
  auto bytes = [](const __m128i* w) {
    return _mm_packus_epi16(_mm_packs_epi32(w[0], w[1]), _mm_packs_epi32(w[2], w[3]));
  };
  const __m128i rs = bytes(r), gs = bytes(g), bs = bytes(b), as = _mm_set1_epi8(-1);
  const __m128i rgLow = _mm_unpacklo_epi8(rs, gs), rgHigh = _mm_unpackhi_epi8(rs, gs);
  const __m128i baLow = _mm_unpacklo_epi8(bs, as), baHigh = _mm_unpackhi_epi8(bs, as);
  auto* o = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(o, _mm_unpacklo_epi16(rgLow, baLow));
  _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(rgLow, baLow));
  _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(rgHigh, baHigh));
  _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(rgHigh, baHigh));
}
#endif

#if SEALWICK_YCC_AVX2
// The sums of sums4 for eight pixels, one to a 32-bit lane of each operand
// (Cb and Cr less 128), clamped and packed as RGBA.
[[gnu::target("avx2")]] inline __m256i rgbaAvx2(__m256i y, __m256i cb, __m256i cr) {
  const __m256i low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i zero = _mm256_setzero_si256(), max = _mm256_set1_epi32(255);
  const __m256i alpha = _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u));
  const __m256i crHigh = _mm256_slli_epi32(cr, 16);
  const __m256i yCr = _mm256_or_si256(y, crHigh);
  const __m256i yCb = _mm256_or_si256(y, _mm256_slli_epi32(cb, 16));
  const __m256i cbCr = _mm256_or_si256(_mm256_and_si256(cb, low16), crHigh);
  __m256i r = _mm256_add_epi32(_mm256_madd_epi16(yCr, _mm256_set1_epi32(pair16(257, 26345))),
                               _mm256_slli_epi32(_mm256_add_epi32(y, cr), 16));
  __m256i g = _mm256_add_epi32(_mm256_madd_epi16(cbCr, _mm256_set1_epi32(pair16(-22554, 18734))),
                               _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(y, 8), y),
                                                _mm256_slli_epi32(_mm256_sub_epi32(y, cr), 16)));
  __m256i b = _mm256_add_epi32(_mm256_madd_epi16(yCb, _mm256_set1_epi32(pair16(257, -14942))),
                               _mm256_slli_epi32(_mm256_add_epi32(y, _mm256_add_epi32(cb, cb)), 16));
  r = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(r, 16), zero), max);
  g = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(g, 16), zero), max);
  b = _mm256_min_epi32(_mm256_max_epi32(_mm256_srai_epi32(b, 16), zero), max);
  return _mm256_or_si256(_mm256_or_si256(r, _mm256_slli_epi32(g, 8)),
                         _mm256_or_si256(_mm256_slli_epi32(b, 16), alpha));
}

// Eight pixels at a time; each pixel keeps its 32-bit lane from the byte
// shuffle to the store. Returns the pixels converted, stopping where the
// 28-byte loads would pass the row's end.
[[gnu::target("avx2")]] uint32_t convertAvx2(const uint8_t* ycc, uint8_t* out, uint32_t count) {
  // Per 128-bit half: the bytes of pixel i to byte 4 i, the rest zero.
  const __m256i ySpread = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, -1, -1, -1, 3, -1, -1, -1, 6, -1, -1, -1, 9, -1, -1, -1));
  const __m256i cbSpread = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(1, -1, -1, -1, 4, -1, -1, -1, 7, -1, -1, -1, 10, -1, -1, -1));
  const __m256i crSpread = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(2, -1, -1, -1, 5, -1, -1, -1, 8, -1, -1, -1, 11, -1, -1, -1));
  const __m256i bias = _mm256_set1_epi32(128);
  uint32_t x = 0;
  for (; x + 10 <= count; x += 8) {
    const uint8_t* p = ycc + size_t{x} * 3;
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
    const __m256i y = _mm256_shuffle_epi8(v, ySpread);
    const __m256i cb = _mm256_sub_epi32(_mm256_shuffle_epi8(v, cbSpread), bias);
    const __m256i cr = _mm256_sub_epi32(_mm256_shuffle_epi8(v, crSpread), bias);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{x} * 4), rgbaAvx2(y, cb, cr));
  }
  return x;
}

// Eight chroma samples from `p`, or four each taken twice.
[[gnu::target("avx2")]] inline __m256i chromaAvx2(const uint8_t* p, bool half) {
  if (!half) return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  const __m128i four = _mm_cvtsi32_si128(load32(p));
  return _mm256_cvtepu8_epi32(_mm_unpacklo_epi8(four, four));
}

// putYccPlanesRow eight pixels at a time; returns the pixels converted.
[[gnu::target("avx2")]] uint32_t convertPlanesAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                   unsigned chromaShift, uint8_t* out, uint32_t count) {
  const __m256i bias = _mm256_set1_epi32(128);
  const bool half = chromaShift == 1;
  uint32_t x = 0;
  for (; x + 8 <= count; x += 8) {
    const __m256i ys = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)));
    const __m256i cbs = _mm256_sub_epi32(chromaAvx2(cb + (x >> chromaShift), half), bias);
    const __m256i crs = _mm256_sub_epi32(chromaAvx2(cr + (x >> chromaShift), half), bias);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + size_t{x} * 4), rgbaAvx2(ys, cbs, crs));
  }
  return x;
}
#endif

// Pixels from `x` on, one at a time.
void scalarFrom(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count) {
  for (; x < count; ++x) putYcc(out + size_t{x} * 4, ycc[3 * size_t{x}], ycc[3 * size_t{x} + 1], ycc[3 * size_t{x} + 2]);
}

#if defined(__SSE2__) || defined(_M_X64)
// Pixels from `x` on, 16 at a time while they last.
void sse2From(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count) {
  // Strictly before the end, so that the byte read past each group is in the row.
  for (; x + 16 < count; x += 16) convert16(ycc + size_t{x} * 3, out + size_t{x} * 4);
  scalarFrom(x, ycc, out, count);
}
#endif

// Planes from pixel `x` on, interleaved 64 pixels at a time for `row`.
void interleavedFrom(uint32_t x, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                     uint8_t* out, uint32_t count, void (*row)(const uint8_t*, uint8_t*, uint32_t)) {
  uint8_t ycc[3 * 64 + 1];
  while (x < count) {
    const uint32_t n = std::min(count - x, 64u);
    for (uint32_t i = 0; i < n; ++i) {
      ycc[3 * i] = y[x + i];
      ycc[3 * i + 1] = cb[(x + i) >> chromaShift];
      ycc[3 * i + 2] = cr[(x + i) >> chromaShift];
    }
    row(ycc, out + size_t{x} * 4, n);
    x += n;
  }
}

}  // namespace

void yccRowScalar(const uint8_t* ycc, uint8_t* out, uint32_t count) { scalarFrom(0, ycc, out, count); }

void yccPlanesRowScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                        uint8_t* out, uint32_t count) {
  interleavedFrom(0, y, cb, cr, chromaShift, out, count, yccRowScalar);
}

#if defined(__SSE2__) || defined(_M_X64)
void yccRowSse2(const uint8_t* ycc, uint8_t* out, uint32_t count) { sse2From(0, ycc, out, count); }

void yccPlanesRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                      uint8_t* out, uint32_t count) {
  interleavedFrom(0, y, cb, cr, chromaShift, out, count, yccRowSse2);
}
#endif

#if SEALWICK_YCC_AVX2
[[gnu::target("avx2")]] void yccRowAvx2(const uint8_t* ycc, uint8_t* out, uint32_t count) {
  sse2From(convertAvx2(ycc, out, count), ycc, out, count);
}

[[gnu::target("avx2")]] void yccPlanesRowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                              unsigned chromaShift, uint8_t* out, uint32_t count) {
  const uint32_t x = convertPlanesAvx2(y, cb, cr, chromaShift, out, count);
  interleavedFrom(x, y, cb, cr, chromaShift, out, count, yccRowAvx2);
}
#endif

void putYccRow(const uint8_t* ycc, uint8_t* out, uint32_t count) { kernels().yccRow(ycc, out, count); }

void putYccPlanesRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                     uint8_t* out, uint32_t count) {
  kernels().yccPlanesRow(y, cb, cr, chromaShift, out, count);
}

}  // namespace sw::image
