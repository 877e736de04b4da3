// The vector kernels of the picture code, chosen through one table: the
// widest instruction set the processor has, unless a test picks another to
// compare it with the scalar one. Every set gives the same bytes.
#pragma once

#include <cstdint>

#include "image/jpeg_colour.h"
#include "image/jpeg_dct.h"

namespace sw::image {

enum class Isa { scalar, sse2, avx2 };

struct Kernels {
  Isa isa;
  // JPEG writer
  jpeg::DctQuantise dctQuantise;
  jpeg::ConvertRow convertRow;
  jpeg::Downsample downsample;
  // YCbCr to working pixels, as putYccRow and putYccPlanesRow
  void (*yccRow)(const uint8_t* ycc, uint8_t* out, uint32_t count);
  void (*yccPlanesRow)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, unsigned chromaShift,
                       uint8_t* out, uint32_t count);
};

// The kernels of `isa`, or null when this build or this processor lacks it.
const Kernels* kernelsFor(Isa isa);

// The kernels in use.
const Kernels& kernels();

// Puts the kernels of `isa` in use for every thread; false, changing nothing,
// when they are not available. For tests.
bool useKernels(Isa isa);

}  // namespace sw::image
