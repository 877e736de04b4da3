// Colour conversion and chroma averaging in plain C++: the reference the
// vector forms are tested against.
#include "image/jpeg_colour.h"

namespace sw::image::jpeg {
namespace {

inline void convert16(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
  for (int i = 0; i < 16; ++i) {
    const int32_t r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2];
    // The three factors add up to 65536, so white gives exactly 255 and Y needs no clamp.
    yOut[i] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    const int32_t u = -11056 * r - 21712 * g + 32768 * b + 8421376;
    const int32_t v = 32768 * r - 27440 * g - 5328 * b + 8421376;
    // u >> 24 is 1 only when the sum is 2^24, as for pure blue: 16777216 - 1 shifts down to 255,
    // where 256 would wrap to 0 in the byte.
    cbOut[i] = static_cast<uint8_t>((u - (u >> 24)) >> 16);
    crOut[i] = static_cast<uint8_t>((v - (v >> 24)) >> 16);
  }
}

}  // namespace

void convertRowScalar(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  convertRowWith<convert16>(px, width, y, cb, cr);
}

// Adding 2 before the shift rounds halves up: 1, 2, 2, 1 sum to 6 and give 2.
void downsampleScalar(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out) {
  for (size_t j = 0; j < width / 2; ++j) {
    out[j] = static_cast<uint8_t>((a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1] + 2) >> 2);
  }
}

}  // namespace sw::image::jpeg
