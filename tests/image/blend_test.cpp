/*
 * Checks the result of blendMarker pixel by pixel on pictures filled with one colour. One test
 * pins the arithmetic on single pixels, the other pins which pixels of larger pictures may change.
 * Both build a picture with uniform, let blendMarker change it in place and read it back through
 * at.
 */
#include "image/blend.h"

#include <gtest/gtest.h>

#include <array>

namespace sw::image {
namespace {

using Pixel = std::array<uint8_t, 4>;

// Repeats the four bytes of p over the whole buffer, byte i taking channel i % 4.
Picture uniform(uint32_t width, uint32_t height, Pixel p) {
  Picture picture{width, height, {}};
  picture.rgba.resize(size_t{width} * height * 4);
  for (size_t i = 0; i < picture.rgba.size(); ++i) picture.rgba[i] = p[i % 4];
  return picture;
}

Pixel at(const Picture& picture, uint32_t x, uint32_t y) {
  // Rows follow each other without padding. The index is widened before multiplying, so it cannot
  // wrap at 32 bits.
  const uint8_t* p = &picture.rgba[(size_t{y} * picture.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The marker is red at half opacity, (128, 0, 0, 128) premultiplied.
TEST(Blend, WorkedResults) {
  // Each pair is the pixel before and after. White keeps 127 of its 255 in green and blue, while
  // red reaches 128 + 127 = 255. The last two rows start from pixels that are not opaque, so alpha
  // has to change too.
  const std::pair<Pixel, Pixel> cases[] = {
      {{255, 255, 255, 255}, {255, 127, 127, 255}},
      {{0, 0, 0, 255}, {128, 0, 0, 255}},
      {{128, 128, 128, 255}, {192, 63, 63, 255}},
      {{255, 0, 0, 255}, {255, 0, 0, 255}},
      {{0, 255, 0, 255}, {128, 127, 0, 255}},
      {{1, 1, 1, 255}, {128, 0, 0, 255}},
      {{0, 0, 0, 0}, {128, 0, 0, 128}},
      {{128, 128, 128, 128}, {192, 63, 63, 192}},
  };
  for (const auto& [before, after] : cases) {
    Picture picture = uniform(1, 1, before);
    blendMarker(picture);
    EXPECT_EQ(at(picture, 0, 0), after) << int(before[0]) << "," << int(before[1]) << ","
                                        << int(before[2]) << "," << int(before[3]);
  }
}

// The box covers columns 0-199 of rows 0-39 and is cut to smaller pictures.
TEST(Blend, ChangesExactlyTheBoxCutToThePicture) {
  const Pixel white{255, 255, 255, 255}, marked{255, 127, 127, 255};
  // 200 x 40 fits the box exactly, 203 x 45 leaves a margin of 3 columns and 5 rows, and 7 x 300
  // cuts the width but runs on below the box.
  const std::pair<uint32_t, uint32_t> sizes[] = {{1, 1}, {100, 20}, {200, 40}, {203, 45}, {7, 300}};
  for (auto [width, height] : sizes) {
    Picture picture = uniform(width, height, white);
    blendMarker(picture);
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        ASSERT_EQ(at(picture, x, y), x < 200 && y < 40 ? marked : white)
            << width << "x" << height << " at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace sw::image
