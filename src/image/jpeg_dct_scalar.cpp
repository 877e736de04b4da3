// The DCT in plain C++: the reference the vector forms are tested against,
// and the one used where they cannot run.
#include "image/jpeg_dct.h"

namespace sw::image::jpeg {
namespace {

// Bit k set for each non-zero coefficient: flags as bytes, then each group of
// eight bytes (read little-endian) gathered into eight bits by one
// multiplication.
uint64_t nonZeroBits(const int16_t* zz) {
  uint8_t flags[64];
  for (int k = 0; k < 64; ++k) flags[k] = zz[k] != 0;
  uint64_t bits = 0;
  for (int g = 0; g < 8; ++g) {
    uint64_t w = 0;
    for (int i = 7; i >= 0; --i) w = (w << 8) | flags[8 * g + i];
    bits |= ((w * 0x0102040810204080u) >> 56) << (8 * g);
  }
  return bits;
}

}  // namespace

uint64_t dctQuantiseScalar(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz) {
  float d[64], t[64];
  for (size_t r = 0; r < 8; ++r) {
    for (size_t c = 0; c < 8; ++c) d[r * 8 + c] = static_cast<float>(samples[r * stride + c] - 128);
  }
  // Down the columns, transposed, down the columns again.
  for (int c = 0; c < 8; ++c) {
    float p[8];
    for (int r = 0; r < 8; ++r) p[r] = d[r * 8 + c];
    aanDct(p);
    for (int r = 0; r < 8; ++r) t[c * 8 + r] = p[r];
  }
  for (int c = 0; c < 8; ++c) {
    float p[8];
    for (int r = 0; r < 8; ++r) p[r] = t[r * 8 + c];
    aanDct(p);
    for (int r = 0; r < 8; ++r) d[r * 8 + c] = p[r];
  }
  int16_t transposed[64];
  for (size_t i = 0; i < 64; ++i) transposed[i] = static_cast<int16_t>(roundHalfAway(d[i] * q.scale[i]));
  toZigzag(transposed, d[0], q, zz);
  return nonZeroBits(zz);
}

}  // namespace sw::image::jpeg
