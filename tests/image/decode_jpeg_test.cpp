/*
 * Encodes small JPEG pictures in memory and checks the pixels, errors and limits of decode on
 * them. The exact test compares against a second path: libjpeg's raw samples of the same file,
 * converted by the functions of image/convert.h. As those functions are shared with the reference,
 * flat colours are also compared with literal values. Damaged files are mostly made from a good
 * encoding by cutting or patching it, and the limit tests vary one limit at a time.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decode.h"
#include "support/pictures.h"

namespace sw::image {
namespace {

using test::JpegPicture;

// Sets only the size and three samples per pixel, leaving colour space and subsampling at the
// defaults. A caller that changes components must replace pixels as well.
JpegPicture photo(uint32_t width, uint32_t height) {
  JpegPicture s;
  s.width = width;
  s.height = height;
  s.pixels = test::gradient(width, height, 3);
  return s;
}

// The working picture expected from libjpeg's own samples of the file,
// taken with chroma repeated, under the conversion rules.
std::vector<uint8_t> expected(const std::string& jpeg, J_COLOR_SPACE space) {
  test::RawJpeg raw = test::decodeJpegRaw(jpeg, space);
  std::vector<uint8_t> out(size_t{raw.width} * raw.height * 4);
  for (size_t i = 0; i < size_t{raw.width} * raw.height; ++i) {
    // The stride comes from the samples libjpeg delivered, one, three or four per pixel, while the
    // output always takes four bytes.
    const uint8_t* s = &raw.samples[i * static_cast<size_t>(raw.components)];
    uint8_t* o = &out[i * 4];
    switch (space) {
      case JCS_GRAYSCALE: putGrey8(o, s[0]); break;
      case JCS_RGB: putOpaque8(o, s[0], s[1], s[2]); break;
      case JCS_YCbCr: putYcc(o, s[0], s[1], s[2]); break;
      // Adobe files store 255 for no ink.
      case JCS_CMYK: putCmyk8(o, 255 - s[0], 255 - s[1], 255 - s[2], 255 - s[3]); break;
      // Any other space fails the test without stopping it, and its pixels stay zero.
      default: ADD_FAILURE();
    }
  }
  return out;
}

struct Case {
  const char* name;
  JpegPicture source;
  // The space libjpeg is asked to deliver, which may differ from the stored one: YCCK is read back
  // as CMYK, since libjpeg does that step itself and leaves the inks as stored.
  J_COLOR_SPACE raw;
};

// Neither 21 x 13 nor 37 x 19 is a multiple of 8, so the last blocks of rows and columns are
// partly filled. With blocks of 16 pixels, a width of 37 leaves 5 columns in the third.
std::vector<Case> cases() {
  JpegPicture grey = photo(21, 13);
  grey.components = 1;
  grey.in = grey.coded = JCS_GRAYSCALE;
  grey.pixels = test::gradient(21, 13, 1);
  JpegPicture rgb = photo(21, 13);
  rgb.coded = JCS_RGB;  // Adobe segment with transform 0
  JpegPicture ycc420 = photo(37, 19);
  JpegPicture ycc444 = photo(37, 19);
  ycc444.lumaH = ycc444.lumaV = 1;
  JpegPicture ycc422 = photo(37, 19);
  // Only the vertical factor drops to 1; the horizontal one keeps its default, so chroma is halved
  // in width alone.
  ycc422.lumaV = 1;
  JpegPicture ycc440 = photo(37, 19);
  ycc440.lumaH = 1;
  JpegPicture ycc411 = photo(37, 19);  // chroma a quarter as wide: libjpeg repeats it
  ycc411.lumaH = 4;
  ycc411.lumaV = 1;
  JpegPicture progressive = photo(37, 19);
  progressive.progressive = true;
  JpegPicture cmyk = photo(21, 13);
  cmyk.components = 4;
  cmyk.in = cmyk.coded = JCS_CMYK;
  cmyk.pixels = test::gradient(21, 13, 4);
  // Copied after cmyk is complete, so both have the same four-channel source and differ only in
  // how it is coded.
  JpegPicture ycck = cmyk;
  ycck.coded = JCS_YCCK;
  return {{"grey", grey, JCS_GRAYSCALE},         {"rgb", rgb, JCS_RGB},
          {"ycc 4:2:0", ycc420, JCS_YCbCr},      {"ycc 4:4:4", ycc444, JCS_YCbCr},
          {"ycc 4:2:2", ycc422, JCS_YCbCr},      {"ycc 4:4:0", ycc440, JCS_YCbCr},
          {"ycc 4:1:1", ycc411, JCS_YCbCr},      {"progressive", progressive, JCS_YCbCr},
          {"cmyk", cmyk, JCS_CMYK},              {"ycck", ycck, JCS_CMYK}};
}

TEST(DecodeJpeg, ConvertsTheDecodedSamplesExactly) {
  for (const Case& c : cases()) {
    std::string file = test::encodeJpeg(c.source);
    Result<Decoded> d = decode(file);
    // Stops before d is dereferenced. The message is built only on failure, so error() is not
    // called on a successful result.
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    EXPECT_EQ(d->format, Format::jpeg);
    EXPECT_EQ(d->picture.width, c.source.width) << c.name;
    EXPECT_EQ(d->picture.height, c.source.height) << c.name;
    // JPEG is lossy, yet equality holds because both sides start from the same coded file; the
    // source pixels play no part.
    EXPECT_EQ(d->picture.rgba, expected(file, c.raw)) << c.name;
  }
}

// Guards the reference itself: flat colours survive the codec almost
// unchanged, so the expected working pixels are known without libjpeg.
TEST(DecodeJpeg, FlatColoursComeOutAsTheyWentIn) {
  struct Flat {
    const char* name;
    J_COLOR_SPACE in, coded;
    std::vector<uint8_t> sample;
    std::array<int, 3> want;
  };
  // The K of 127 in the last row means 255 - 127 = 128 of black ink, which leaves 255 - 128 = 127
  // in each colour channel.
  const Flat flats[] = {
      {"ycc orange", JCS_RGB, JCS_YCbCr, {250, 120, 10}, {250, 120, 10}},
      {"rgb orange", JCS_RGB, JCS_RGB, {250, 120, 10}, {250, 120, 10}},
      {"grey", JCS_GRAYSCALE, JCS_GRAYSCALE, {77}, {77, 77, 77}},
      // Adobe CMYK as stored: 255 is no ink.
      {"cmyk paper", JCS_CMYK, JCS_CMYK, {255, 255, 255, 255}, {255, 255, 255}},
      {"cmyk cyan", JCS_CMYK, JCS_CMYK, {0, 255, 255, 255}, {0, 255, 255}},
      {"cmyk black", JCS_CMYK, JCS_CMYK, {255, 255, 255, 0}, {0, 0, 0}},
      {"ycck half black", JCS_CMYK, JCS_YCCK, {255, 255, 255, 127}, {127, 127, 127}},
  };
  for (const Flat& f : flats) {
    JpegPicture s;
    s.in = f.in;
    s.coded = f.coded;
    s.components = static_cast<int>(f.sample.size());
    // Width and height are not set here, so the 256 pixels must agree with the default size of
    // JpegPicture.
    for (int i = 0; i < 16 * 16; ++i) s.pixels.insert(s.pixels.end(), f.sample.begin(), f.sample.end());
    Result<Decoded> d = decode(test::encodeJpeg(s));
    ASSERT_TRUE(d) << f.name << ": " << d.error().text();
    // The picture is flat, so its first pixel is enough. The tolerance of 3 covers quantisation
    // and colour rounding; alpha does not pass through the codec and must be exact.
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(d->picture.rgba[i], f.want[i], 3) << f.name << " channel " << i;
    }
    EXPECT_EQ(d->picture.rgba[3], 255) << f.name;
  }
}

// The offset of the first byte after the SOS segment: the coded data.
size_t codedData(const std::string& f) {
  // The file must contain an SOS marker. In a progressive file this finds the first scan.
  size_t sos = f.find("\xff\xda");
  // The two bytes after the marker are a big-endian length that counts itself but not the marker.
  // A length of 12 puts the data at sos + 2 + 12.
  return sos + 2 + static_cast<size_t>(uint8_t(f[sos + 2]) << 8 | uint8_t(f[sos + 3]));
}

TEST(DecodeJpeg, DamagedFilesFail) {
  const std::string baseline = test::encodeJpeg(photo(64, 64));
  JpegPicture p = photo(64, 64);
  p.progressive = true;
  const std::string progressive = test::encodeJpeg(p);
  JpegPicture noAdobe = photo(16, 16);
  noAdobe.components = 4;
  noAdobe.in = noAdobe.coded = JCS_CMYK;
  noAdobe.pixels = test::gradient(16, 16, 4);
  noAdobe.adobe = false;
  JpegPicture arithmetic = photo(16, 16);
  arithmetic.arithmetic = true;
  std::string badHuffman = baseline;
  // All one bits (FF stuffed as FF 00) form no code of the standard tables.
  for (size_t i = codedData(badHuffman) + 20; i < codedData(badHuffman) + 60; i += 2) {
    // The length 2 is needed because the literal contains a zero byte, at which it would otherwise
    // end. Replacing two bytes by two keeps the file size and all later offsets.
    badHuffman.replace(i, 2, "\xff\x00", 2);
  }

  // The place of the cut decides the error: inside coded data the Huffman decoder runs short,
  // while between segments the reader meets the end of the file. The last FF C4 starts the tables
  // of a late scan, so cutting there leaves the scans before it whole.
  const struct {
    const char* name;
    std::string file;
    const char* want;
  } damages[] = {
      {"only SOI", baseline.substr(0, 2), "unexpected EOF"},
      {"cut in the tables", baseline.substr(0, 100), "unexpected EOF"},
      {"cut in coded data", baseline.substr(0, codedData(baseline) + 200),
       "invalid JPEG format: short Huffman data"},
      {"cut in first progressive scan", progressive.substr(0, codedData(progressive) + 40),
       "invalid JPEG format: short Huffman data"},
      {"cut between progressive scans", progressive.substr(0, progressive.rfind("\xff\xc4")),
       "unexpected EOF"},
      {"no EOI", baseline.substr(0, baseline.size() - 2), "unexpected EOF"},
      {"bad Huffman code", badHuffman, "invalid JPEG format: bad Huffman code"},
      {"no SOF", "\xff\xd8\xff\xd9", "invalid JPEG format: JPEG datastream contains no image"},
      {"4 components without Adobe", test::encodeJpeg(noAdobe),
       "unsupported JPEG feature: 4 components without an Adobe segment"},
      {"arithmetic coding", test::encodeJpeg(arithmetic),
       "unsupported JPEG feature: arithmetic coding"},
  };
  for (const auto& d : damages) {
    Result<Decoded> r = decode(d.file);
    ASSERT_FALSE(r) << d.name;
    EXPECT_EQ(r.error().text(), d.want) << d.name;
  }
}

TEST(DecodeJpeg, HonoursTheLimits) {
  JpegPicture p = photo(64, 64);
  p.progressive = true;  // libjpeg's simple progression writes 10 scans
  const std::string progressive = test::encodeJpeg(p);
  Limits limits;
  // The limit is inclusive: ten scans pass at 10 and fail at 9.
  limits.maxJpegScans = 10;
  EXPECT_TRUE(decode(progressive, limits));
  limits.maxJpegScans = 9;
  Result<Decoded> r = decode(progressive, limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "unsupported JPEG feature: more than 9 scans");

  // A progressive picture keeps all its coefficients in memory: 256 x 256
  // pixels at 4:2:0 take 1.5 * 256 * 256 * 2 bytes.
  p = photo(256, 256);
  p.progressive = true;
  // Drops the scan limit of 9 set above, which would otherwise refuse this picture first.
  limits = {};
  // 65536 bytes, against the 196608 the coefficients need.
  limits.maxCodecBytes = 64 << 10;
  r = decode(test::encodeJpeg(p), limits);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "image: JPEG decoding needs more memory than allowed");

  // Dimensions are patched into SOF: 60000 x 60000 declared in a small file.
  std::string huge = test::encodeJpeg(photo(16, 16));
  size_t sof = huge.find("\xff\xc0");
  // The marker, the length and the precision take 2 + 2 + 1 bytes, so height and width start at
  // offset 5, two big-endian bytes each. 0xea60 is 60000, and the product of 3600000000 exceeds
  // the pixel limit.
  huge.replace(sof + 5, 4, "\xea\x60\xea\x60");
  r = decode(huge);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "jpeg: picture of 60000 x 60000 pixels has more than the 268435456 pixels allowed");
}

}  // namespace
}  // namespace sw::image
