// Colour conversion of eight pixels to a 256-bit vector with AVX2; the same
// arithmetic as the SSE2 form.
#include "image/jpeg_colour.h"

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>

namespace sw::image::jpeg {
namespace {

// Sixteen 32-bit values, each at most 255, as bytes. The packs work within
// 128-bit halves; the 64-bit swap puts the values back in order.
[[gnu::target("avx2")]] inline void packAvx2(const __m256i* w, uint8_t* out) {
  // The pack leaves pixels 0-3, 8-11, 4-7, 12-15 in the four quarters; 0xD8 picks quarters 0, 2,
  // 1, 3.
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(w[0], w[1]), 0xD8);
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// Takes 64 bytes of RGBA, eight pixels per pass of the loop, and writes 16 samples to each plane.
[[gnu::target("avx2")]] inline void convert16(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut,
                                              uint8_t* crOut) {
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i yRb = _mm256_set1_epi32((7471 << 16) | 19595);
  // 38470 does not fit a signed 16-bit factor, so G is multiplied by -27066 here and the missing
  // 65536 G is added later. The zero upper half drops alpha from the sum.
  const __m256i yG = _mm256_set1_epi32((38470 - 65536) & 0xFFFF);
  const __m256i cbRb = _mm256_set1_epi32((-32768 << 16) | (-11056 & 0xFFFF));
  const __m256i cbG = _mm256_set1_epi32(-21712 & 0xFFFF);
  const __m256i crRb = _mm256_set1_epi32((-5328 << 16) | (-32768 & 0xFFFF));
  const __m256i crG = _mm256_set1_epi32(-27440 & 0xFFFF);
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i chromaBias = _mm256_set1_epi32(8421376);
  __m256i ys[2], cbs[2], crs[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 32 * h));
    const __m256i rb = _mm256_and_si256(v, lowBytes);
    const __m256i ga = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowBytes);
    const __m256i g = _mm256_and_si256(ga, low16);
    __m256i t = _mm256_add_epi32(_mm256_madd_epi16(rb, yRb), _mm256_madd_epi16(ga, yG));
    // Adding `g` after the shift equals adding G << 16 before it. The shift must keep the sign:
    // for pure green the shifted value is -105, and -105 + 255 gives 150.
    ys[h] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(t, half), 16), g);
    t = _mm256_add_epi32(_mm256_madd_epi16(rb, cbRb), _mm256_madd_epi16(ga, cbG));
    // The andnot keeps only the upper half of each lane, which is B << 16, and so turns the factor
    // -32768 into 32768.
    t = _mm256_add_epi32(_mm256_add_epi32(t, chromaBias), _mm256_andnot_si256(low16, rb));
    cbs[h] = _mm256_srli_epi32(_mm256_sub_epi32(t, _mm256_srli_epi32(t, 24)), 16);
    t = _mm256_add_epi32(_mm256_madd_epi16(rb, crRb), _mm256_madd_epi16(ga, crG));
    // The shift moves R into the upper half and pushes B out of the lane, the same correction for
    // R.
    t = _mm256_add_epi32(_mm256_add_epi32(t, chromaBias), _mm256_slli_epi32(rb, 16));
    crs[h] = _mm256_srli_epi32(_mm256_sub_epi32(t, _mm256_srli_epi32(t, 24)), 16);
  }
  packAvx2(ys, yOut);
  packAvx2(cbs, cbOut);
  packAvx2(crs, crOut);
}

}  // namespace

// The target attribute compiles this for AVX2 whatever the build flags, but nothing here checks
// the processor, so the caller must know that it has AVX2.
[[gnu::target("avx2")]] void convertRowAvx2(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb,
                                            uint8_t* cr) {
  convertRowWith<convert16>(px, width, y, cb, cr);
}

}  // namespace sw::image::jpeg
#endif
