// Colour conversion of four pixels to a vector, and chroma averaging, with SSE2.
#include "image/jpeg_colour.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

namespace sw::image::jpeg {
namespace {

inline void convert16(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
  // Each 32-bit lane is one pixel. pmaddwd multiplies 16-bit pairs, so the
  // lanes are split into the pairs (R, B) and (G, A); coefficients beyond
  // the 16-bit range are written as c - 65536 plus a 16-bit shifted term.
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
  const __m128i yRb = _mm_set1_epi32((7471 << 16) | 19595);
  const __m128i yG = _mm_set1_epi32((38470 - 65536) & 0xFFFF);
  const __m128i cbRb = _mm_set1_epi32((-32768 << 16) | (-11056 & 0xFFFF));
  const __m128i cbG = _mm_set1_epi32(-21712 & 0xFFFF);
  const __m128i crRb = _mm_set1_epi32((-5328 << 16) | (-32768 & 0xFFFF));
  const __m128i crG = _mm_set1_epi32(-27440 & 0xFFFF);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i chromaBias = _mm_set1_epi32(8421376);
  __m128i ys[4], cbs[4], crs[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16 * q));
    const __m128i rb = _mm_and_si128(v, lowBytes);
    const __m128i ga = _mm_and_si128(_mm_srli_epi32(v, 8), lowBytes);
    const __m128i g = _mm_and_si128(ga, _mm_set1_epi32(0xFFFF));
    // 38470 G = (38470 - 65536) G + (G << 16)
    __m128i t = _mm_add_epi32(_mm_madd_epi16(rb, yRb), _mm_madd_epi16(ga, yG));
    ys[q] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(t, half), 16), g);
    // 32768 B = -32768 B + (B << 16)
    t = _mm_add_epi32(_mm_madd_epi16(rb, cbRb), _mm_madd_epi16(ga, cbG));
    t = _mm_add_epi32(_mm_add_epi32(t, chromaBias), _mm_andnot_si128(_mm_set1_epi32(0xFFFF), rb));
    cbs[q] = _mm_srli_epi32(_mm_sub_epi32(t, _mm_srli_epi32(t, 24)), 16);
    // 32768 R = -32768 R + (R << 16)
    t = _mm_add_epi32(_mm_madd_epi16(rb, crRb), _mm_madd_epi16(ga, crG));
    t = _mm_add_epi32(_mm_add_epi32(t, chromaBias), _mm_slli_epi32(rb, 16));
    crs[q] = _mm_srli_epi32(_mm_sub_epi32(t, _mm_srli_epi32(t, 24)), 16);
  }
  auto pack = [](const __m128i* w, uint8_t* out) {
    const __m128i lo = _mm_packs_epi32(w[0], w[1]), hi = _mm_packs_epi32(w[2], w[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
  };
  pack(ys, yOut);
  pack(cbs, cbOut);
  pack(crs, crOut);
}

}  // namespace

void convertRowSse2(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  convertRowWith<convert16>(px, width, y, cb, cr);
}

void downsampleSse2(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  for (size_t x = 0; x < width; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // Each 16-bit lane adds its two bytes.
    const __m128i sa = _mm_add_epi16(_mm_and_si128(va, lowBytes), _mm_srli_epi16(va, 8));
    const __m128i sb = _mm_add_epi16(_mm_and_si128(vb, lowBytes), _mm_srli_epi16(vb, 8));
    const __m128i avg = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sa, sb), two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x / 2), _mm_packus_epi16(avg, avg));
  }
}

}  // namespace sw::image::jpeg
#endif
