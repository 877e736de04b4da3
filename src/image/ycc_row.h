// Whole rows of 8-bit YCbCr, interleaved or in planes, into working pixels.
#pragma once

#include <cstdint>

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

}  // namespace sw::image
