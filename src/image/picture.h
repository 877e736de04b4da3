// The working picture: 8-bit RGBA, colour premultiplied by alpha, rows top to
// bottom, pixels left to right, four bytes R, G, B, A each.
#pragma once

#include <cstdint>
#include <vector>

namespace sw::image {

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes
};

}  // namespace sw::image
