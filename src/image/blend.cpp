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

void blendMarker(Picture& picture) { blendMarker(picture.rgba.data(), picture.width, 0, picture.height); }

void blendMarker(uint8_t* rows, uint32_t width, uint32_t first, uint32_t count) {
  const uint32_t boxWidth = std::min(width, kBoxWidth);
  const uint32_t end = std::min(first + std::min(count, kBoxHeight), kBoxHeight);
  for (uint32_t y = first; y < end; ++y) {
    uint8_t* p = rows + size_t{y - first} * width * 4;
    for (uint32_t x = 0; x < boxWidth; ++x, p += 4) {
      p[0] = blendByte(p[0], kMarkerR);
      p[1] = blendByte(p[1], 0);
      p[2] = blendByte(p[2], 0);
      p[3] = blendByte(p[3], kMarkerA);
    }
  }
}

}  // namespace sw::image
