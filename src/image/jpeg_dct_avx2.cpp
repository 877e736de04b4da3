// The DCT with one row of a block to a 256-bit vector: the same float
// operations as the SSE2 form in the same order, so the same coefficients.
#include "image/jpeg_dct.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

namespace sw::image::jpeg {

[[gnu::target("avx2")]] uint64_t dctQuantiseAvx2(const uint8_t* samples, size_t stride, const Quantiser& q,
                                                 int16_t* zz) {
  __m256 d[8];
  for (size_t r = 0; r < 8; ++r) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride));
    d[r] = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(v), _mm256_set1_epi32(128)));
  }
  aanDct(d);
  // Pairs of rows interleaved, then quadruples, then the 128-bit halves swapped over.
  __m256 pairs[8], quads[8];
  for (int i = 0; i < 4; ++i) {
    pairs[2 * i] = _mm256_unpacklo_ps(d[2 * i], d[2 * i + 1]);
    pairs[2 * i + 1] = _mm256_unpackhi_ps(d[2 * i], d[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h) {  // rows 0-3, rows 4-7
    const __m256* p = pairs + 4 * h;
    quads[4 * h] = _mm256_shuffle_ps(p[0], p[2], 0x44);
    quads[4 * h + 1] = _mm256_shuffle_ps(p[0], p[2], 0xEE);
    quads[4 * h + 2] = _mm256_shuffle_ps(p[1], p[3], 0x44);
    quads[4 * h + 3] = _mm256_shuffle_ps(p[1], p[3], 0xEE);
  }
  for (int i = 0; i < 4; ++i) {
    d[i] = _mm256_permute2f128_ps(quads[i], quads[4 + i], 0x20);
    d[4 + i] = _mm256_permute2f128_ps(quads[i], quads[4 + i], 0x31);
  }
  aanDct(d);
  alignas(32) int32_t rounded[64];
  for (size_t u = 0; u < 8; ++u) {
    const __m256 v = _mm256_mul_ps(d[u], _mm256_loadu_ps(&q.scale[u * 8]));
    const __m256i r = _mm256_cvttps_epi32(v);
    const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(r));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    _mm256_store_si256(reinterpret_cast<__m256i*>(rounded + u * 8),
                       _mm256_add_epi32(_mm256_sub_epi32(r, up), down));
  }
  toZigzag(rounded, _mm256_cvtss_f32(d[0]), q, zz);
  return nonZeroBitsSse2(zz);
}

}  // namespace sw::image::jpeg
#endif
