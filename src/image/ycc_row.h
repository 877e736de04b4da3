// Whole rows of 8-bit YCbCr, interleaved or in planes, into working pixels.
#pragma once

#include <cstdint>
#include <cstring>

namespace sw::image {

// Converts `count` pixels of Y, Cb, Cr bytes to RGBA exactly as putYcc does
// each one; reads 3 * count bytes and writes 4 * count.
void putYccRow(const uint8_t* ycc, uint8_t* out, uint32_t count);

// The same from planes: pixel x takes y[x], cb[x >> chromaShift] and
// cr[x >> chromaShift], chromaShift 0 or 1.
void putYccPlanesRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                     uint8_t* out, uint32_t count);

// The kernels behind them, one per instruction set (see kernels.h).
void yccRowScalar(const uint8_t* ycc, uint8_t* out, uint32_t count);
void yccRowSse2(const uint8_t* ycc, uint8_t* out, uint32_t count);
void yccRowAvx2(const uint8_t* ycc, uint8_t* out, uint32_t count);
void yccPlanesRowScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                        uint8_t* out, uint32_t count);
void yccPlanesRowSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                      uint8_t* out, uint32_t count);
void yccPlanesRowAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                      uint8_t* out, uint32_t count);

// Shared by the kernels: `ycc` from pixel `x` on, one pixel at a time; the
// same 16 at a time with SSE2 while they last; planes from pixel `x` on,
// interleaved 64 pixels at a time for `row`.
void yccRowScalarFrom(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count);
void yccRowSse2From(uint32_t x, const uint8_t* ycc, uint8_t* out, uint32_t count);
void interleaveYccPlanes(uint32_t x, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                         unsigned chromaShift, uint8_t* out, uint32_t count,
                         void (*row)(const uint8_t*, uint8_t*, uint32_t));

// A 32-bit lane holding the 16-bit values `lo` and `hi`, the operand pmaddwd
// multiplies pairwise.
constexpr int32_t pair16(int32_t lo, int32_t hi) {
  return static_cast<int32_t>((static_cast<uint32_t>(hi) << 16) | (static_cast<uint32_t>(lo) & 0xFFFF));
}

inline int32_t load32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace sw::image
