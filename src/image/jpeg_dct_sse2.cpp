// The DCT with each row of a block in two SSE2 vectors, so that each pass
// transforms all eight columns at once.
#include "image/jpeg_dct.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <utility>

namespace sw::image::jpeg {
namespace {

// One row of a block: eight floats in two vectors.
struct Row8 {
  __m128 lo, hi;
};
inline Row8 operator+(Row8 a, Row8 b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline Row8 operator-(Row8 a, Row8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline Row8 operator*(Row8 a, float k) {
  const __m128 f = _mm_set1_ps(k);
  return {_mm_mul_ps(a.lo, f), _mm_mul_ps(a.hi, f)};
}

// Eight samples, level-shifted, as floats.
inline Row8 loadSamples(const uint8_t* p) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  v = _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
  // Each 16-bit value into the top half of a 32-bit lane, shifted down with its sign.
  return {_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)),
          _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16))};
}

// roundHalfAway on four lanes.
inline __m128i roundHalfAway4(__m128 v) {
  const __m128i r = _mm_cvttps_epi32(v);
  const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(r));
  // The comparisons give -1 where they hold.
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
  const __m128i down = _mm_castps_si128(_mm_cmple_ps(frac, _mm_set1_ps(-0.5f)));
  return _mm_add_epi32(_mm_sub_epi32(r, up), down);
}

}  // namespace

uint64_t dctQuantiseSse2(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz) {
  Row8 d[8];
  for (size_t r = 0; r < 8; ++r) d[r] = loadSamples(samples + r * stride);
  aanDct(d);
  // Transposed as four 4 x 4 quarters, the two off the diagonal swapped.
  _MM_TRANSPOSE4_PS(d[0].lo, d[1].lo, d[2].lo, d[3].lo);
  _MM_TRANSPOSE4_PS(d[0].hi, d[1].hi, d[2].hi, d[3].hi);
  _MM_TRANSPOSE4_PS(d[4].lo, d[5].lo, d[6].lo, d[7].lo);
  _MM_TRANSPOSE4_PS(d[4].hi, d[5].hi, d[6].hi, d[7].hi);
  for (int i = 0; i < 4; ++i) std::swap(d[i].hi, d[4 + i].lo);
  aanDct(d);
  alignas(16) int16_t transposed[64];
  for (size_t u = 0; u < 8; ++u) {
    const __m128i lo = roundHalfAway4(_mm_mul_ps(d[u].lo, _mm_loadu_ps(&q.scale[u * 8])));
    const __m128i hi = roundHalfAway4(_mm_mul_ps(d[u].hi, _mm_loadu_ps(&q.scale[u * 8 + 4])));
    _mm_store_si128(reinterpret_cast<__m128i*>(transposed + u * 8), _mm_packs_epi32(lo, hi));
  }
  toZigzag(transposed, _mm_cvtss_f32(d[0].lo), q, zz);
  return nonZeroBitsSse2(zz);
}

}  // namespace sw::image::jpeg
#endif
