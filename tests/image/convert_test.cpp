// Each kind of source pixel against values worked out by hand from the
// conversion rules (integer arithmetic, remainders dropped).
#include "image/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

namespace sw::image {
namespace {

using Pixel = std::array<int, 4>;

Pixel run(const std::function<void(uint8_t*)>& put) {
  // The bytes start at four different nonzero values, so one that put fails to write shows up as a
  // mismatch in the cases that want another value there.
  uint8_t out[4] = {1, 2, 3, 4};
  put(out);
  // Widened to int because GoogleTest would print uint8_t values as characters.
  return {out[0], out[1], out[2], out[3]};
}

struct Case {
  const char* name;
  // A lambda binds the arguments, so functions taking one to four samples fit the same table.
  std::function<void(uint8_t*)> put;
  Pixel want;
};

TEST(Convert, FollowsTheConversionRules) {
  // Straight alpha: 200 at alpha 128 gives 200 * 128 / 255 = 100. CMYK multiplies what each ink
  // and black leave: (255 - 64) * (255 - 32) / 255 = 167. YCbCr red gives 76 + 1.402 * (255 - 128)
  // = 254.05, hence 254, and results outside 0 to 255 are clipped. With YCCA the alpha is applied
  // after that conversion: 254 * 200 / 255 = 199. For 16-bit samples the high byte is the result,
  // after any multiplication by alpha.
  const Case cases[] = {
      {"straight8 half white", [](uint8_t* o) { putStraight8(o, 255, 255, 255, 128); }, {128, 128, 128, 128}},
      {"straight8 colour", [](uint8_t* o) { putStraight8(o, 200, 100, 50, 128); }, {100, 50, 25, 128}},
      {"straight8 transparent", [](uint8_t* o) { putStraight8(o, 255, 9, 0, 0); }, {0, 0, 0, 0}},
      {"straight8 near transparent", [](uint8_t* o) { putStraight8(o, 255, 1, 254, 1); }, {1, 0, 0, 1}},
      {"straight8 opaque", [](uint8_t* o) { putStraight8(o, 254, 1, 0, 255); }, {254, 1, 0, 255}},
      {"straight8 254 over 254", [](uint8_t* o) { putStraight8(o, 254, 0, 0, 254); }, {253, 0, 0, 254}},
      {"premultiplied8 copied", [](uint8_t* o) { putPremultiplied8(o, 9, 8, 7, 10); }, {9, 8, 7, 10}},
      {"grey8", [](uint8_t* o) { putGrey8(o, 77); }, {77, 77, 77, 255}},
      {"premultiplied16", [](uint8_t* o) { putPremultiplied16(o, 0x12ff, 0xab00, 0x00ff, 0x80ff); }, {0x12, 0xab, 0x00, 0x80}},
      {"straight16 half", [](uint8_t* o) { putStraight16(o, 65535, 32768, 0, 32768); }, {128, 64, 0, 128}},
      {"straight16 opaque", [](uint8_t* o) { putStraight16(o, 0x1234, 0, 65535, 65535); }, {0x12, 0, 255, 255}},
      {"straight16 faint", [](uint8_t* o) { putStraight16(o, 65535, 65535, 65535, 257); }, {1, 1, 1, 1}},
      {"cmyk no ink", [](uint8_t* o) { putCmyk8(o, 0, 0, 0, 0); }, {255, 255, 255, 255}},
      {"cmyk cyan", [](uint8_t* o) { putCmyk8(o, 255, 0, 0, 0); }, {0, 255, 255, 255}},
      {"cmyk half black", [](uint8_t* o) { putCmyk8(o, 0, 0, 0, 128); }, {127, 127, 127, 255}},
      {"cmyk mixed", [](uint8_t* o) { putCmyk8(o, 64, 128, 192, 32); }, {167, 111, 55, 255}},
      {"ycc white", [](uint8_t* o) { putYcc(o, 255, 128, 128); }, {255, 255, 255, 255}},
      {"ycc black", [](uint8_t* o) { putYcc(o, 0, 128, 128); }, {0, 0, 0, 255}},
      {"ycc red", [](uint8_t* o) { putYcc(o, 76, 85, 255); }, {254, 0, 0, 255}},
      {"ycc green", [](uint8_t* o) { putYcc(o, 150, 44, 21); }, {0, 255, 1, 255}},
      {"ycc blue", [](uint8_t* o) { putYcc(o, 29, 255, 107); }, {0, 0, 254, 255}},
      {"ycc clipped", [](uint8_t* o) { putYcc(o, 128, 0, 255); }, {255, 81, 0, 255}},
      {"ycc both clips", [](uint8_t* o) { putYcc(o, 200, 100, 50); }, {91, 255, 151, 255}},
      {"ycca half white", [](uint8_t* o) { putYcca(o, 255, 128, 128, 128); }, {128, 128, 128, 128}},
      {"ycca red", [](uint8_t* o) { putYcca(o, 76, 85, 255, 200); }, {199, 0, 0, 200}},
      {"ycca opaque", [](uint8_t* o) { putYcca(o, 0, 0, 255, 255); }, {178, 0, 0, 255}},
      {"ycca transparent", [](uint8_t* o) { putYcca(o, 200, 100, 50, 0); }, {0, 0, 0, 0}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, each reported under
  // its name.
  for (const Case& c : cases) EXPECT_EQ(run(c.put), c.want) << c.name;
}

// Colour never exceeds alpha for any straight-alpha input.
TEST(Convert, StraightAlphaNeverExceedsAlpha) {
  // Walks all 65536 pairs of alpha and colour value, because a rounding slip could show at just a
  // few of them. A colour above its alpha would not be a valid premultiplied pixel.
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t c = 0; c < 256; ++c) {
      uint8_t o[4];
      putStraight8(o, c, c, c, a);
      // The three colour inputs are equal, so the first output channel stands for all of them.
      ASSERT_LE(o[0], a) << c << " " << a;
      // Blue chroma runs against luma and red chroma, which takes the conversion through strong
      // colours and clipping. The channels then differ, so the largest is compared.
      putYcca(o, c, 255 - c, c, a);
      ASSERT_LE(std::max({o[0], o[1], o[2]}), a) << c << " " << a;
    }
  }
}

}  // namespace
}  // namespace sw::image
