/*
 * Checks decode on TIFF files covering pixel kinds, compressions, layouts and refusals. Most files
 * are encoded through a picture in the fixture's scratch folder; what the encoder cannot write, or
 * what has to be broken, is assembled by handTiff and tinyTiff. Pixels of lossless files must
 * match exactly, those of JPEG data only closely. The refusals compare both the error kind and its
 * text.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "image/decode.h"
#include "support/error_text.h"
#include "support/files.h"
#include "support/pictures.h"
#include "support/temp_folder.h"

namespace sw::image {
namespace {

using test::Pixel;
using test::pixels;
using test::TiffPicture;

class DecodeTiff : public ::testing::Test {
 protected:
  // ctest runs the tests of this file side by side: one scratch folder each.
  std::string encode(const TiffPicture& s) {
    // Each call writes to the same path, so only the returned string may be used after the next
    // call.
    return test::encodeTiff(s, scratch / "picture.tif");
  }
  test::TempFolder scratch;
};

// One row of pixels of the given kind.
TiffPicture row(uint16_t photometric, uint16_t bits, uint16_t samples, std::vector<uint16_t> values) {
  TiffPicture s;
  s.photometric = photometric;
  s.bits = bits;
  s.samples = samples;
  // Twelve values at four samples make 3 pixels. This must come before values is moved, and an
  // empty list gives a width of 0 that the caller has to replace.
  s.width = static_cast<uint32_t>(values.size() / samples);
  s.values = std::move(values);
  // A lossless default, so that the expected pixels can be exact.
  s.compression = COMPRESSION_LZW;
  return s;
}

TiffPicture with(TiffPicture s, std::vector<uint16_t> extra, bool bigEndian = false) {
  // One entry for each sample beyond the colour channels, saying whether it is associated alpha,
  // unassociated alpha or unspecified.
  s.extra = std::move(extra);
  s.bigEndian = bigEndian;
  return s;
}

TiffPicture palette(uint16_t bits, std::vector<uint16_t> values) {
  TiffPicture s = row(PHOTOMETRIC_PALETTE, bits, 1, std::move(values));
  size_t n = size_t{1} << bits;
  // A TIFF colour map stores all reds, then all greens, then all blues, each 2^bits long. At 4
  // bits green therefore starts at 16 and blue at 32. Entries left at zero are black.
  s.colormap.assign(3 * n, 0);
  // Entry 0 keeps the high bytes of its 16-bit values and becomes (255, 128, 0).
  s.colormap[0] = 0xffff, s.colormap[n] = 0x80ff, s.colormap[2 * n] = 0x00ff;
  // Entry 1 becomes (0x12, 0, 0xab) by the same rule.
  s.colormap[1] = 0x1234, s.colormap[n + 1] = 0, s.colormap[2 * n + 1] = 0xabcd;
  return s;
}

constexpr uint16_t assoc = EXTRASAMPLE_ASSOCALPHA, unassoc = EXTRASAMPLE_UNASSALPHA;
constexpr Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255};

TEST_F(DecodeTiff, EveryPixelKind) {
  // When white is zero the scale is reversed: 5 of 15 gives 255 - 85 = 170. Associated alpha is
  // already multiplied in, so those samples are kept, while unassociated alpha turns 200 at 128
  // into 100. An unspecified extra sample is ignored and the pixel is opaque, even where that
  // sample is 0. The 16-bit black of 32768 counts as 128 and leaves 127.
  const struct {
    const char* name;
    TiffPicture source;
    std::vector<Pixel> want;
  } cases[] = {
      {"grey 8", row(PHOTOMETRIC_MINISBLACK, 8, 1, {0, 77, 255}), {black, {77, 77, 77, 255}, white}},
      {"grey 4 white is zero", row(PHOTOMETRIC_MINISWHITE, 4, 1, {0, 5, 15}),
       {white, {170, 170, 170, 255}, black}},
      {"grey 16 big-endian", with(row(PHOTOMETRIC_MINISBLACK, 16, 1, {0x12ff, 0xffff}), {}, true),
       {{0x12, 0x12, 0x12, 255}, white}},
      {"grey unassociated alpha", with(row(PHOTOMETRIC_MINISBLACK, 8, 2, {200, 128, 9, 0}), {unassoc}),
       {{100, 100, 100, 128}, {0, 0, 0, 0}}},
      {"rgb 8", row(PHOTOMETRIC_RGB, 8, 3, {10, 20, 30}), {{10, 20, 30, 255}}},
      {"rgb 8 associated alpha", with(row(PHOTOMETRIC_RGB, 8, 4, {100, 50, 25, 128, 9, 8, 7, 10}), {assoc}),
       {{100, 50, 25, 128}, {9, 8, 7, 10}}},
      {"rgb 8 unassociated alpha",
       with(row(PHOTOMETRIC_RGB, 8, 4, {255, 255, 255, 128, 200, 100, 50, 128}), {unassoc}),
       {{128, 128, 128, 128}, {100, 50, 25, 128}}},
      {"rgb 8 unspecified extra sample", with(row(PHOTOMETRIC_RGB, 8, 4, {1, 2, 3, 0}), {0}),
       {{1, 2, 3, 255}}},
      {"rgb 16", row(PHOTOMETRIC_RGB, 16, 3, {0x1234, 0xabcd, 0xff00}), {{0x12, 0xab, 0xff, 255}}},
      {"rgb 16 big-endian associated alpha",
       with(row(PHOTOMETRIC_RGB, 16, 4, {0x80ff, 0x4000, 0, 0x80ff}), {assoc}, true),
       {{0x80, 0x40, 0, 0x80}}},
      {"rgb 16 unassociated alpha",
       with(row(PHOTOMETRIC_RGB, 16, 4, {0xffff, 0x8000, 0, 0x8000}), {unassoc}), {{128, 64, 0, 128}}},
      {"palette 8", palette(8, {0, 1, 2}), {{255, 128, 0, 255}, {0x12, 0, 0xab, 255}, black}},
      {"palette 4", palette(4, {1, 0}), {{0x12, 0, 0xab, 255}, {255, 128, 0, 255}}},
      {"cmyk 8", row(PHOTOMETRIC_SEPARATED, 8, 4, {0, 0, 0, 0, 255, 0, 0, 0, 64, 128, 192, 32}),
       {white, {0, 255, 255, 255}, {167, 111, 55, 255}}},
      {"cmyk 16", row(PHOTOMETRIC_SEPARATED, 16, 4, {65535, 0, 0, 0, 0, 0, 0, 32768}),
       {{0, 255, 255, 255}, {127, 127, 127, 255}}},
  };
  for (const auto& c : cases) {
    Result<Decoded> d = decode(encode(c.source));
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    EXPECT_EQ(d->format, Format::tiff);
    EXPECT_EQ(pixels(d->picture), c.want) << c.name;
  }
}

// Lossless compressions and layouts must give back the RGB samples exactly.
TEST_F(DecodeTiff, CompressionsAndLayouts) {
  TiffPicture base;
  base.width = 37;
  base.height = 19;
  // Noise gives neighbouring pixels unrelated values, so a swapped channel, row or tile is not
  // hidden by similar colours.
  std::vector<uint8_t> bytes = test::noise(37 * 19 * 3, 11);
  base.values.assign(bytes.begin(), bytes.end());
  std::vector<Pixel> want;
  for (size_t i = 0; i < bytes.size(); i += 3) want.push_back({bytes[i], bytes[i + 1], bytes[i + 2], 255});

  // Takes a fresh copy of base on each call, so no setting leaks from one case into another.
  auto compressed = [&](uint16_t c) {
    TiffPicture s = base;
    s.compression = c;
    return s;
  };
  TiffPicture tiled = compressed(COMPRESSION_LZW);
  // At 37 x 19 this makes 3 x 2 tiles. The right ones hold 5 of 16 columns and the lower ones 3 of
  // 16 rows, so the padding has to be left out of the picture.
  tiled.tile = 16;
  TiffPicture planes = compressed(COMPRESSION_ADOBE_DEFLATE);
  // Red, green and blue are stored apart, and the decoder has to bring them back together pixel by
  // pixel.
  planes.separate = true;
  // Copied after the tile size is set, which combines both layouts.
  TiffPicture tiledPlanes = tiled;
  tiledPlanes.separate = true;
  TiffPicture bigEndian = compressed(COMPRESSION_PACKBITS);
  bigEndian.bigEndian = true;
  // The two Deflate rows use the same kind of data under two compression values, and both must be
  // accepted.
  const struct {
    const char* name;
    TiffPicture source;
  } cases[] = {
      {"none", compressed(COMPRESSION_NONE)},
      {"PackBits", compressed(COMPRESSION_PACKBITS)},
      {"LZW", compressed(COMPRESSION_LZW)},
      {"Deflate 8", compressed(COMPRESSION_ADOBE_DEFLATE)},
      {"Deflate 32946", compressed(COMPRESSION_DEFLATE)},
      {"tiles", tiled},
      {"separate planes", planes},
      {"tiles of separate planes", tiledPlanes},
      {"big-endian", bigEndian},
  };
  for (const auto& c : cases) {
    Result<Decoded> d = decode(encode(c.source));
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    EXPECT_EQ(pixels(d->picture), want) << c.name;
  }
}

TEST_F(DecodeTiff, CcittBilevel) {
  TiffPicture s = row(PHOTOMETRIC_MINISWHITE, 1, 1, {});
  // Width and height are set by hand because the empty value list gave row nothing to derive a
  // width from.
  s.width = 37;
  s.height = 19;
  std::vector<Pixel> want;
  for (uint8_t b : test::noise(37 * 19, 5)) {
    // The low bit of each noise byte becomes one pixel. With white as zero, a 1 is black: a byte
    // of 5 gives 1 and hence black.
    s.values.push_back(b & 1);
    want.push_back(b & 1 ? black : white);
  }
  // The macros are ints, so each is converted to make the list hold uint16_t, the type of the
  // compression field.
  for (uint16_t c : {uint16_t{COMPRESSION_CCITTFAX3}, uint16_t{COMPRESSION_CCITTFAX4}}) {
    s.compression = c;
    Result<Decoded> d = decode(encode(s));
    ASSERT_TRUE(d) << c << ": " << d.error().text();
    EXPECT_EQ(pixels(d->picture), want) << c;
  }
}

// JPEG inside TIFF is lossy: a smooth picture comes back close to its source.
TEST_F(DecodeTiff, JpegCompressed) {
  const uint32_t width = 48, height = 32;
  const std::vector<uint8_t> source = test::gradient(width, height, 3);
  auto newStyle = [&](uint16_t photometric) {
    // The bytes are widened to 16-bit values here. The helper takes them as one row of 1536 pixels
    // with LZW, so compression, width and height are all set again below.
    TiffPicture s = row(photometric, 8, 3, {source.begin(), source.end()});
    s.compression = COMPRESSION_JPEG;
    s.width = width;
    s.height = height;
    return encode(s);
  };
  // Old-style JPEG (6), which libtiff reads but cannot write: one whole JPEG
  // stream as the only strip.
  test::JpegPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels = source;
  std::string jpeg = test::encodeJpeg(picture);
  uint32_t n = static_cast<uint32_t>(jpeg.size());
  // Each entry is a tag, a field type (3 for 16-bit, 4 for 32-bit values) and its values. The
  // strip offset (273) and the JPEG offset (513) are both 8, right after the TIFF header, and both
  // lengths are the whole stream. The subsampling in 530 has to agree with that of the encoded
  // JPEG.
  std::string oldStyle = test::handTiff(
      {{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8, 8, 8}}, {259, 3, {COMPRESSION_OJPEG}},
       {262, 3, {PHOTOMETRIC_YCBCR}}, {273, 4, {8}}, {277, 3, {3}}, {278, 4, {height}},
       {279, 4, {n}}, {513, 4, {8}}, {514, 4, {n}}, {530, 3, {2, 2}}},
      jpeg);

  const struct {
    const char* name;
    std::string file;
  } cases[] = {{"JPEG YCbCr", newStyle(PHOTOMETRIC_YCBCR)},
               {"JPEG RGB", newStyle(PHOTOMETRIC_RGB)},
               {"old-style JPEG", oldStyle}};
  for (const auto& c : cases) {
    Result<Decoded> d = decode(c.file);
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    ASSERT_EQ(d->picture.width, width);
    for (size_t i = 0; i < size_t{width} * height; ++i) {
      for (size_t k = 0; k < 3; ++k) {
        // The tolerance of 16 allows for quantisation and reduced chroma. ASSERT stops at the
        // first bad sample instead of reporting thousands.
        ASSERT_NEAR(d->picture.rgba[i * 4 + k], source[i * 3 + k], 16) << c.name << " at " << i;
      }
      ASSERT_EQ(d->picture.rgba[i * 4 + 3], 255) << c.name;
    }
  }
}

TEST_F(DecodeTiff, RefusedFiles) {
  // The row is cut below by 20 bytes at its end, where the directory lies behind the pixel data.
  std::string lzw = encode(row(PHOTOMETRIC_MINISBLACK, 8, 1, std::vector<uint16_t>(500, 7)));
  TiffPicture lab = row(PHOTOMETRIC_CIELAB, 8, 3, {1, 2, 3});
  // Shows that the tiny file decodes as it is, so the refusals below come from the compression
  // value or size put into it.
  ASSERT_TRUE(decode(test::tinyTiff(COMPRESSION_NONE)));

  // The strings with zero bytes are given explicit lengths, as they would otherwise end at the
  // first zero. The MM header points to a directory at 0x100, or 256, in a file of 8 bytes. The
  // strip offset of 5000 likewise lies far behind the end of its small file.
  const struct {
    const char* name;
    std::string file;
    const char* want;  // the error, or its beginning when it ends with "..."
    ErrorKind kind = ErrorKind::damaged;
  } cases[] = {
      {"CCITT RLE", test::tinyTiff(2), "tiff: unsupported feature: compression value 2",
       ErrorKind::unsupported},
      {"JPEG 2000", test::tinyTiff(34712), "tiff: unsupported feature: compression value 34712",
       ErrorKind::unsupported},
      {"CIELab", encode(lab), "tiff: unsupported feature: photometric interpretation 8",
       ErrorKind::unsupported},
      {"header only", std::string("II*\0", 4), "tiff: invalid format: ..."},
      {"directory past the end", std::string("MM\0*\0\0\1\0", 8), "tiff: invalid format: ..."},
      {"directory cut off", lzw.substr(0, lzw.size() - 20), "tiff: invalid format: ..."},
      {"strip past the end",
       test::handTiff({{256, 4, {1}},
                       {257, 4, {1}},
                       {258, 3, {8}},
                       {259, 3, {1}},
                       {262, 3, {1}},
                       {273, 4, {5000}},
                       {277, 3, {1}},
                       {278, 4, {1}},
                       {279, 4, {1}}},
                      ""),
       "tiff: invalid format: ..."},
      {"huge", test::tinyTiff(COMPRESSION_NONE, 100000, 100000),
       "image: picture of 100000 x 100000 pixels ...", ErrorKind::limit},
  };
  for (const auto& c : cases) {
    Result<Decoded> r = decode(c.file);
    ASSERT_FALSE(r) << c.name;
    // Tells an unsupported file and one over a limit from a damaged one, even where the text is
    // compared only by its beginning.
    EXPECT_EQ(r.error().kind(), c.kind) << c.name;
    EXPECT_TRUE(test::errorTextFits(r.error().text(), c.want)) << c.name << ": " << r.error().text();
  }
}

}  // namespace
}  // namespace sw::image
