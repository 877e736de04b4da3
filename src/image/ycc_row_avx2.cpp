// YCbCr rows to working pixels with AVX2, eight pixels to a vector; the same
// arithmetic as the SSE2 form.
#include "image/ycc_row.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

namespace sw::image {
namespace {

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

}  // namespace

[[gnu::target("avx2")]] void yccRowAvx2(const uint8_t* ycc, uint8_t* out, uint32_t count) {
  yccRowSse2From(convertAvx2(ycc, out, count), ycc, out, count);
}

[[gnu::target("avx2")]] void yccPlanesRowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                              unsigned chromaShift, uint8_t* out, uint32_t count) {
  const uint32_t x = convertPlanesAvx2(y, cb, cr, chromaShift, out, count);
  interleaveYccPlanes(x, y, cb, cr, chromaShift, out, count, yccRowAvx2);
}

}  // namespace sw::image
#endif
