// The fixed segments that open every JPEG the writer makes.
#pragma once

#include <cstdint>

#include "image/jpeg_bit_writer.h"

namespace sw::image::jpeg {

// SOI, one DQT with both tables, SOF0 (4:2:0), one DHT with the four tables,
// SOS; `width` and `height` below 65,536.
void writeHeader(uint32_t width, uint32_t height, BitWriter& out);

}  // namespace sw::image::jpeg
