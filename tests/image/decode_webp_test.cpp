/*
 * Runs decode() on WebP files that the test helpers encode in memory. Lossy output must equal,
 * byte for byte, a picture built from libwebp's raw planes; lossless output must equal the source
 * pixels passed through putStraight8; damaged files must give an exact error text. Because both
 * references lean on the put helpers, each has a second check beside it: closeness to the source
 * for lossy, and four pixels worked out by hand for lossless.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decode.h"
#include "support/pictures.h"

namespace sw::image {
namespace {

constexpr int W = 37, H = 19;  // odd sides leave half chroma cells at the edges

// The working picture expected from libwebp's own YCbCr planes, each chroma
// sample covering its 2 x 2 cell.
std::vector<uint8_t> expectedLossy(const std::string& file, bool alpha) {
  test::RawWebp raw = test::decodeWebpRaw(file, alpha);
  std::vector<uint8_t> out(size_t{W} * H * 4);
  // Rounded up so that the odd last column has a chroma sample too: 37 columns give 19, and the
  // pixel at x = 36, y = 18 reads index 9 * 19 + 18 = 189.
  int cw = (W + 1) / 2;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const size_t at = static_cast<size_t>(y * W + x), chroma = static_cast<size_t>(y / 2 * cw + x / 2);
      uint8_t* o = &out[at * 4];
      uint8_t luma = raw.y[at], cb = raw.u[chroma], cr = raw.v[chroma];
      if (alpha) {
        putYcca(o, luma, cb, cr, raw.a[at]);
      } else {
        putYcc(o, luma, cb, cr);
      }
    }
  }
  return out;
}

TEST(DecodeWebp, LossyConvertsTheDecodedPlanesExactly) {
  std::vector<uint8_t> source = test::gradient(W, H, 4);
  for (bool alpha : {false, true}) {
    std::string file = test::encodeWebpLossy(source, W, H, alpha);
    Result<Decoded> d = decode(file);
    ASSERT_TRUE(d) << alpha << ": " << d.error().text();
    EXPECT_EQ(d->format, Format::webp);
    ASSERT_EQ(d->picture.width, uint32_t{W});
    ASSERT_EQ(d->picture.height, uint32_t{H});
    EXPECT_EQ(d->picture.rgba, expectedLossy(file, alpha)) << alpha;
    // And the reference is sane: opaque pixels near their source (a steep
    // gradient, with chroma shared by 2 x 2 pixels).
    for (size_t i = 0; i < size_t{W} * H; ++i) {
      if (!alpha) {
        ASSERT_EQ(d->picture.rgba[i * 4 + 3], 255);
      }
      // The working picture holds colour multiplied by alpha, so only opaque pixels can be
      // compared with the source directly.
      if (d->picture.rgba[i * 4 + 3] != 255) continue;
      for (size_t c = 0; c < 3; ++c) ASSERT_NEAR(d->picture.rgba[i * 4 + c], source[i * 4 + c], 32) << i;
    }
  }
}

TEST(DecodeWebp, LosslessIsStraightAlpha) {
  std::vector<uint8_t> source = test::noise(size_t{W} * H * 4, 3);
  // Colour is scaled by alpha / 255 and rounded: 200 * 128 / 255 = 100.4 is stored as 100, and
  // alpha 0 turns the 7s into 0.
  std::vector<uint8_t> corner = {255, 255, 255, 128, 200, 100, 50, 128, 7, 7, 7, 0, 1, 2, 3, 255};
  std::copy(corner.begin(), corner.end(), source.begin());
  Result<Decoded> d = decode(test::encodeWebpLossless(source, W, H));
  ASSERT_TRUE(d) << d.error().text();
  std::vector<uint8_t> want(source.size());
  for (size_t i = 0; i < source.size(); i += 4) {
    putStraight8(&want[i], source[i], source[i + 1], source[i + 2], source[i + 3]);
  }
  EXPECT_EQ(d->picture.rgba, want);
  std::vector<uint8_t> first(d->picture.rgba.begin(), d->picture.rgba.begin() + 16);
  EXPECT_EQ(first, (std::vector<uint8_t>{128, 128, 128, 128, 100, 50, 25, 128, 0, 0, 0, 0, 1, 2, 3, 255}));
}

TEST(DecodeWebp, DamagedFilesFail) {
  std::string lossy = test::encodeWebpLossy(test::gradient(W, H, 4), W, H, false);
  std::string lossless = test::encodeWebpLossless(test::noise(size_t{W} * H * 4, 1), W, H);
  std::string scrambled = lossless;
  // The start and the full length are kept, so the failure is invalid data and not an early end of
  // file.
  for (size_t i = 30; i < scrambled.size(); ++i) scrambled[i] = static_cast<char>(i * 37);
  const struct {
    const char* name;
    std::string file;
    const char* want;
  } cases[] = {
      {"signature only", lossy.substr(0, 15), "unexpected EOF"},
      {"lossy cut short", lossy.substr(0, lossy.size() / 2), "unexpected EOF"},
      {"lossless cut short", lossless.substr(0, lossless.size() / 2), "unexpected EOF"},
      {"lossless scrambled", scrambled, "webp: invalid format"},
      {"bad chunk header", std::string("RIFF\x08\0\0\0WEBPVP8 \xff\xff\xff\xff", 20), "webp: invalid format"},
  };
  for (const auto& c : cases) {
    Result<Decoded> r = decode(c.file);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace sw::image
