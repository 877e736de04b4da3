// YCbCr rows to working pixels with SSE2, four pixels to a vector.
#include "image/ycc_row.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

namespace sw::image {
namespace {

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

}  // namespace

void yccRowSse2From(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count) {
  // Strictly before the end, so that the byte read past each group is in the row.
  for (; x + 16 < count; x += 16) convert16(ycc + size_t{x} * 3, out + size_t{x} * 4);
  yccRowScalarFrom(x, ycc, out, count);
}

void yccRowSse2(const uint8_t* ycc, uint8_t* out, uint32_t count) { yccRowSse2From(0, ycc, out, count); }

void yccPlanesRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                      uint8_t* out, uint32_t count) {
  interleaveYccPlanes(0, y, cb, cr, chromaShift, out, count, yccRowSse2);
}

}  // namespace sw::image
#endif
