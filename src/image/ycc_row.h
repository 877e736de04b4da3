// Whole rows of interleaved 8-bit YCbCr into working pixels.
#pragma once

#include <cstdint>

namespace sw::image {

// Converts `count` pixels of Y, Cb, Cr bytes to RGBA exactly as putYcc does
// each one; reads 3 * count bytes and writes 4 * count.
void putYccRow(const uint8_t* ycc, uint8_t* out, uint32_t count);

}  // namespace sw::image
