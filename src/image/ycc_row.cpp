// YCbCr rows to working pixels: the scalar kernels, the interleaving of
// planes that every kernel shares, and the calls through the kernel table.
#include "image/ycc_row.h"

#include <algorithm>

#include "image/convert.h"
#include "image/kernels.h"

namespace sw::image {

// `x` counts pixels from the start of both buffers, so a caller that has done the first pixels
// passes the same pointers unmoved. With x >= count nothing is written.
void yccRowScalarFrom(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count) {
  for (; x < count; ++x) putYcc(out + size_t{x} * 4, ycc[3 * size_t{x}], ycc[3 * size_t{x} + 1], ycc[3 * size_t{x} + 2]);
}

void interleaveYccPlanes(uint32_t x, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                         unsigned chromaShift, uint8_t* out, uint32_t count,
                         void (*row)(const uint8_t*, uint8_t*, uint32_t)) {
  // 64 pixels take 192 bytes; the one beyond keeps a four-byte load at the last pixel, offset 189,
  // inside the array.
  uint8_t ycc[3 * 64 + 1];
  while (x < count) {
    const uint32_t n = std::min(count - x, 64u);
    for (uint32_t i = 0; i < n; ++i) {
      ycc[3 * i] = y[x + i];
      // The shift applies to x + i, not i, so chroma pairs hold for an odd starting x: with
      // chromaShift 1, pixels 6 and 7 both take sample 3.
      ycc[3 * i + 1] = cb[(x + i) >> chromaShift];
      ycc[3 * i + 2] = cr[(x + i) >> chromaShift];
    }
    row(ycc, out + size_t{x} * 4, n);
    x += n;
  }
}

void yccRowScalar(const uint8_t* ycc, uint8_t* out, uint32_t count) { yccRowScalarFrom(0, ycc, out, count); }

void yccPlanesRowScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                        uint8_t* out, uint32_t count) {
  interleaveYccPlanes(0, y, cb, cr, chromaShift, out, count, yccRowScalar);
}

void putYccRow(const uint8_t* ycc, uint8_t* out, uint32_t count) { kernels().yccRow(ycc, out, count); }

void putYccPlanesRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                     uint8_t* out, uint32_t count) {
  kernels().yccPlanesRow(y, cb, cr, chromaShift, out, count);
}

}  // namespace sw::image
