// Conversion of one source pixel into one working pixel (8-bit RGBA, colour
// premultiplied by alpha), one function per kind of source pixel. Integer
// arithmetic only; every division drops its remainder. An 8-bit value v has
// the 16-bit form v * 257, and the high byte of x is x / 256.
#pragma once

#include <cstdint>

namespace sw::image {

// 8-bit colour without alpha.
inline void putOpaque8(uint8_t* out, uint32_t r, uint32_t g, uint32_t b) {
  out[0] = static_cast<uint8_t>(r);
  out[1] = static_cast<uint8_t>(g);
  out[2] = static_cast<uint8_t>(b);
  out[3] = 255;
}

inline void putGrey8(uint8_t* out, uint32_t y) { putOpaque8(out, y, y, y); }

// 8-bit colour already premultiplied: copied as it stands.
inline void putPremultiplied8(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  putOpaque8(out, r, g, b);
  out[3] = static_cast<uint8_t>(a);
}

// 8-bit straight alpha: C * A * 257 / 255 is at most 255 * 65535, so the high
// byte never exceeds A.
inline void putStraight8(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  uint32_t f = a * 257;
  putPremultiplied8(out, r * f / 255 >> 8, g * f / 255 >> 8, b * f / 255 >> 8, a);
}

// 16-bit colour, opaque (a = 65535) or premultiplied: the high bytes.
inline void putPremultiplied16(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  putPremultiplied8(out, r >> 8, g >> 8, b >> 8, a >> 8);
}

// 16-bit straight alpha; C * A is below 2^32.
inline void putStraight16(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  putPremultiplied8(out, r * a / 65535 >> 8, g * a / 65535 >> 8, b * a / 65535 >> 8, a >> 8);
}

// 16-bit CMYK, 0 meaning no ink: white light W = 65535 - K, then each of
// C, M, Y takes its share of W away.
inline void putCmyk16(uint8_t* out, uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
  uint32_t w = 65535 - k;
  putOpaque8(out, (65535 - c) * w / 65535 >> 8, (65535 - m) * w / 65535 >> 8,
             (65535 - y) * w / 65535 >> 8);
}

inline void putCmyk8(uint8_t* out, uint32_t c, uint32_t m, uint32_t y, uint32_t k) {
  putCmyk16(out, c * 257, m * 257, y * 257, k * 257);
}

// YCbCr as sums scaled by 65536 (JFIF coefficients in 16.16 fixed point);
// y * 65793 spreads Y over the full 24-bit range.
struct YccSums {
  int32_t r, g, b;
};

inline YccSums yccSums(int32_t y, int32_t cb, int32_t cr) {
  int32_t y1 = y * 65793;
  cb -= 128;
  cr -= 128;
  return {y1 + 91881 * cr, y1 - 22554 * cb - 46802 * cr, y1 + 116130 * cb};
}

inline uint8_t yccByte(int32_t sum) {
  if (sum < 0) return 0;
  if (sum >= 16777216) return 255;
  return static_cast<uint8_t>(sum >> 16);
}

inline void putYcc(uint8_t* out, uint32_t y, uint32_t cb, uint32_t cr) {
  YccSums s = yccSums(static_cast<int32_t>(y), static_cast<int32_t>(cb), static_cast<int32_t>(cr));
  out[0] = yccByte(s.r);
  out[1] = yccByte(s.g);
  out[2] = yccByte(s.b);
  out[3] = 255;
}

// YCbCr with straight alpha: each sum taken to 16 bits, scaled by A * 257 / 65535.
inline uint32_t ycc16(int32_t sum) {
  if (sum < 0) return 0;
  if (sum >= 16777216) return 65535;
  return static_cast<uint32_t>(sum) >> 8;
}

inline void putYcca(uint8_t* out, uint32_t y, uint32_t cb, uint32_t cr, uint32_t a) {
  YccSums s = yccSums(static_cast<int32_t>(y), static_cast<int32_t>(cb), static_cast<int32_t>(cr));
  uint32_t f = a * 257;
  putPremultiplied8(out, ycc16(s.r) * f / 65535 >> 8, ycc16(s.g) * f / 65535 >> 8,
                    ycc16(s.b) * f / 65535 >> 8, a);
}

}  // namespace sw::image
