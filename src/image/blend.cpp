#include "image/blend.h"

#include <algorithm>
#include <cstdint>

namespace sw::image {
namespace {

constexpr uint32_t kBoxWidth = 200;
constexpr uint32_t kBoxHeight = 40;

// Red at half opacity, premultiplied: (128, 0, 0, 128), each byte widened to
// 16 bits by 257. Red never exceeds alpha, so no blended byte passes 255.
constexpr uint32_t kMarkerR = 128 * 257;
constexpr uint32_t kMarkerA = 128 * 257;

// "Source over" in 16 bits: d * 257 for the destination, weighted by
// (65535 - sA) / 65535, plus the marker; the high byte is the result.
constexpr uint32_t kKeep = (65535 - kMarkerA) * 257;  // 8388223; d * kKeep < 2^32

constexpr uint8_t blendByte(uint32_t d, uint32_t s) {
  return static_cast<uint8_t>((d * kKeep / 65535 + s) / 256);
}

static_assert(blendByte(255, kMarkerR) == 255, "the marker cannot wrap");

}  // namespace

void blendMarker(Picture& picture) {
  uint32_t width = std::min(picture.width, kBoxWidth);
  uint32_t height = std::min(picture.height, kBoxHeight);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* p = picture.rgba.data() + size_t{y} * picture.width * 4;
    for (uint32_t x = 0; x < width; ++x, p += 4) {
      p[0] = blendByte(p[0], kMarkerR);
      p[1] = blendByte(p[1], 0);
      p[2] = blendByte(p[2], 0);
      p[3] = blendByte(p[3], kMarkerA);
    }
  }
}

}  // namespace sw::image
