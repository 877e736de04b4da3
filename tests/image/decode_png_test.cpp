/*
 * Encodes PNG pictures in memory and checks the premultiplied RGBA that decode makes of them. A
 * table of one-row pictures with known results covers the colour types and depths, and the same
 * table is enlarged to compare interlaced with plain files. The other tests start from a valid
 * file and cut it, patch its chunks or declare another size in its header. Failures are checked by
 * their text, and damaged files also by their kind, which separates broken files from unsupported
 * ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "image/convert.h"
#include "image/decode.h"
#include "support/error_text.h"
#include "support/pictures.h"

namespace sw::image {
namespace {

using test::Pixel;
using test::pixels;
using test::PngPicture;

Result<Decoded> decodeBytes(const std::string& bytes, const Limits& limits = {}) {
  return decode(bytes, limits);
}

struct Case {
  const char* name;
  PngPicture source;  // one row of pixels
  std::vector<Pixel> want;
};

PngPicture row(int colorType, int depth, std::vector<uint16_t> samples) {
  PngPicture s;
  s.colorType = colorType;
  s.depth = depth;
  // Six RGB samples make a width of 2. The size is read before samples is moved away, and the
  // count should be a multiple of the channels, since a remainder is dropped.
  s.width = static_cast<uint32_t>(samples.size() / static_cast<size_t>(test::pngChannels(colorType)));
  s.samples = std::move(samples);
  return s;
}

PngPicture withKey(PngPicture s, uint16_t r, uint16_t g = 0, uint16_t b = 0) {
  png_color_16 key{};
  // Grey pictures take their key from gray and colour pictures from red, green and blue, so
  // filling both lets one helper serve either type.
  key.gray = key.red = r;
  key.green = g;
  key.blue = b;
  s.key = key;
  return s;
}

PngPicture withPalette(PngPicture s) {
  // Three entries at most, so the indices 3, 15 and 200 used in the table have none and are
  // expected as opaque black.
  s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  s.palette.resize(std::min<size_t>(3, size_t{1} << s.depth));  // libpng's bound for the depth
  return s;
}

PngPicture withPaletteAlpha(PngPicture s) {
  s = withPalette(std::move(s));
  // Entry 0 is red, so its pixel is premultiplied to (128, 0, 0, 128).
  s.paletteAlpha = {128};  // entry 0 only; the others stay opaque
  return s;
}

constexpr int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
              RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE;
constexpr Pixel clear{0, 0, 0, 0}, black{0, 0, 0, 255}, white{255, 255, 255, 255};

// Low depths are scaled to the full range: at 2 bits a step is 255 / 3 = 85, at 4 bits 255 / 15 =
// 17, so 6 becomes 102. Of 16 bits the high byte is kept, but a tRNS key is compared before that:
// 0x1234 turns clear while 0x1235, with the same high byte, stays opaque. Straight alpha is
// multiplied in, 200 * 128 / 255 = 100.
std::vector<Case> cases() {
  return {
      {"grey 1", row(G, 1, {0, 1}), {black, white}},
      {"grey 1 tRNS", withKey(row(G, 1, {0, 1}), 0), {clear, white}},
      {"grey 2", row(G, 2, {0, 1, 2, 3}), {black, {85, 85, 85, 255}, {170, 170, 170, 255}, white}},
      {"grey 2 tRNS", withKey(row(G, 2, {1, 2}), 2), {{85, 85, 85, 255}, clear}},
      {"grey 4", row(G, 4, {0, 5, 15}), {black, {85, 85, 85, 255}, white}},
      {"grey 4 tRNS", withKey(row(G, 4, {5, 6}), 5), {clear, {102, 102, 102, 255}}},
      {"grey 8", row(G, 8, {0, 77, 255}), {black, {77, 77, 77, 255}, white}},
      {"grey 8 tRNS", withKey(row(G, 8, {77, 78}), 77), {clear, {78, 78, 78, 255}}},
      {"grey 16", row(G, 16, {0x12ff, 0xffff, 0x00ff}), {{0x12, 0x12, 0x12, 255}, white, black}},
      {"grey 16 tRNS", withKey(row(G, 16, {0x1234, 0x1235}), 0x1234), {clear, {0x12, 0x12, 0x12, 255}}},
      {"rgb 8", row(RGB, 8, {10, 20, 30, 255, 0, 128}), {{10, 20, 30, 255}, {255, 0, 128, 255}}},
      {"rgb 8 tRNS", withKey(row(RGB, 8, {10, 20, 30, 10, 20, 31}), 10, 20, 30), {clear, {10, 20, 31, 255}}},
      {"rgb 16", row(RGB, 16, {0x1234, 0xabcd, 0xff00}), {{0x12, 0xab, 0xff, 255}}},
      {"rgb 16 tRNS", withKey(row(RGB, 16, {1, 2, 3, 0xffff, 2, 3}), 1, 2, 3), {clear, {255, 0, 0, 255}}},
      {"palette 1", withPalette(row(P, 1, {0, 1})), {{255, 0, 0, 255}, {0, 255, 0, 255}}},
      {"palette 2", withPaletteAlpha(row(P, 2, {0, 1, 2, 3})),
       {{128, 0, 0, 128}, {0, 255, 0, 255}, {0, 0, 255, 255}, black}},
      {"palette 4", withPalette(row(P, 4, {2, 15})), {{0, 0, 255, 255}, black}},
      {"palette 8", withPaletteAlpha(row(P, 8, {0, 1, 200})), {{128, 0, 0, 128}, {0, 255, 0, 255}, black}},
      {"grey alpha 8", row(GA, 8, {200, 128, 255, 0, 255, 255}), {{100, 100, 100, 128}, clear, white}},
      {"grey alpha 16", row(GA, 16, {0xffff, 0x8000, 0x1234, 0xffff}),
       {{128, 128, 128, 128}, {0x12, 0x12, 0x12, 255}}},
      {"rgba 8", row(RGBA, 8, {255, 255, 255, 128, 200, 100, 50, 128, 9, 9, 9, 0}),
       {{128, 128, 128, 128}, {100, 50, 25, 128}, clear}},
      {"rgba 16", row(RGBA, 16, {0xffff, 0x8000, 0, 0x8000, 0x1234, 0, 0xffff, 0xffff}),
       {{128, 64, 0, 128}, {0x12, 0, 255, 255}}},
  };
}

TEST(DecodePng, EveryColourTypeAndDepth) {
  for (const Case& c : cases()) {
    Result<Decoded> d = decodeBytes(test::encodePng(c.source));
    ASSERT_TRUE(d) << c.name << ": " << d.error().text();
    EXPECT_EQ(d->format, Format::png);
    // The width came from the sample count in row, so this also catches a wrong channel count.
    EXPECT_EQ(d->picture.width, c.source.width) << c.name;
    EXPECT_EQ(d->picture.height, 1u) << c.name;
    EXPECT_EQ(pixels(d->picture), c.want) << c.name;
  }
}

// Interlaced pictures of every kind come out as their plain twins. 13 x 11
// leaves every Adam7 pass partly filled.
TEST(DecodePng, InterlacedEqualsPlain) {
  for (const Case& c : cases()) {
    // The copy keeps key, palette and alpha; only size and samples are replaced.
    PngPicture plain = c.source;
    plain.width = 13;
    plain.height = 11;
    size_t n = size_t{plain.width} * plain.height * static_cast<size_t>(test::pngChannels(plain.colorType));
    // The largest sample of the depth, 3 at 2 bits. At 16 bits the unsigned shift gives 65536
    // before 1 is taken off, so the result still fits.
    uint16_t maxSample = static_cast<uint16_t>((1u << plain.depth) - 1);
    // Two bytes per sample, since a sample can be 16 bits wide.
    std::vector<uint8_t> bytes = test::noise(2 * n, 7);
    plain.samples.resize(n);
    for (size_t i = 0; i < n; ++i) {
      // Mostly the row's own samples, so tRNS keys and palette entries recur.
      uint16_t random = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]) & maxSample;
      plain.samples[i] = i % 3 == 0 ? random : c.source.samples[i % c.source.samples.size()];
    }
    // Copied once the samples are filled in, so the twins differ in nothing but the interlace
    // flag.
    PngPicture interlaced = plain;
    interlaced.interlace = true;
    Result<Decoded> a = decodeBytes(test::encodePng(plain));
    Result<Decoded> b = decodeBytes(test::encodePng(interlaced));
    ASSERT_TRUE(a && b) << c.name;
    EXPECT_EQ(a->picture.rgba, b->picture.rgba) << c.name;
  }
}

TEST(DecodePng, AncillaryChunksChangeNothing) {
  PngPicture s = row(RGBA, 8, {255, 255, 255, 128, 1, 2, 3, 255});
  PngPicture decorated = s;
  decorated.ancillary = true;
  std::string file = test::encodePng(decorated);
  // Makes sure the encoder really wrote the extra chunks; without them the comparison below would
  // prove nothing.
  ASSERT_NE(test::findChunk(file, "gAMA"), std::string::npos);
  Result<Decoded> a = decodeBytes(test::encodePng(s));
  Result<Decoded> b = decodeBytes(file);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->picture.rgba, b->picture.rgba);
}

struct Damage {
  const char* name;
  // A plain function pointer, so the lambdas in the table may not capture anything. The file is
  // passed by value, which keeps the good one intact for the next row.
  std::string (*apply)(std::string);
  const char* want;  // the error, or its beginning when it ends with "..."
  // Rows that leave this out expect a damaged file.
  ErrorKind kind = ErrorKind::damaged;
};

std::string cut(std::string f, size_t keep) { return f.substr(0, keep); }

TEST(DecodePng, DamagedFilesFail) {
  // 120 samples give a width of 40; height and samples are then replaced together to make 40 x 40
  // pixels.
  PngPicture s = row(RGB, 8, std::vector<uint16_t>(3 * 40, 99));
  s.height = 40;
  s.samples = std::vector<uint16_t>(3 * 40 * 40);
  for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = static_cast<uint16_t>(i * 7 % 256);
  s.ancillary = true;
  const std::string good = test::encodePng(s);
  // Cutting at 8 keeps just the signature, and at 20 the IHDR chunk ends after 4 of its 13 data
  // bytes. IEND has no data, so its length, type and CRC are the last 12 bytes.
  const Damage damages[] = {
      {"signature only", [](std::string f) { return cut(f, 8); }, "unexpected EOF"},
      {"cut in IHDR", [](std::string f) { return cut(f, 20); }, "unexpected EOF"},
      {"cut in IDAT", [](std::string f) { return cut(f, test::findChunk(f, "IDAT") + 30); },
       "unexpected EOF"},
      {"no IEND", [](std::string f) { return cut(f, f.size() - 12); }, "unexpected EOF"},
      {"IDAT CRC",
       [](std::string f) {
         // The chunk offset points at its length field. Length and type take 8 bytes, so this
         // flips a bit in the third data byte and the stored CRC no longer matches.
         f[test::findChunk(f, "IDAT") + 10] ^= 1;
         return f;
       },
       "png: invalid format: ..."},
      {"ancillary CRC",
       [](std::string f) {
         // A chunk that does not affect the pixels still makes the file fail when its CRC is
         // wrong.
         f[test::findChunk(f, "tEXt") + 9] ^= 1;
         return f;
       },
       "png: invalid format: ..."},
      {"bad zlib data",
       [](std::string f) {
         size_t idat = test::findChunk(f, "IDAT");
         // Data offset 4 lies past the two-byte zlib header, so the compressed stream itself is
         // hit.
         test::patchChunk(f, idat, 4, "\xff\xff\xff\xff");
         return f;
       },
       "png: invalid format: ..."},
      {"colour type 5",
       [](std::string f) {
         // IHDR follows the 8-byte signature. Its data holds width, height and depth in 9 bytes,
         // which puts the colour type at offset 9.
         test::patchChunk(f, 8, 9, "\x05");
         return f;
       },
       "png: invalid format: Invalid color type in IHDR"},
      {"interlace method 2",
       [](std::string f) {
         // Offset 12 is the last byte of the IHDR data.
         test::patchChunk(f, 8, 12, "\x02");
         return f;
       },
       "png: unsupported feature: Unknown interlace method in IHDR", ErrorKind::unsupported},
      {"unknown critical chunk",
       [](std::string f) {
         size_t idat = test::findChunk(f, "IDAT");
         // An empty chunk of length, type and CRC. The capital first letter marks it as critical,
         // so a decoder that does not know it may not skip it.
         std::string chunk = test::be32(0) + "ABCD" + test::be32(0);
         f.insert(idat, chunk);
         // After the insertion idat is the offset of the new chunk, no longer that of IDAT.
         test::patchChunk(f, idat, 0, "");
         return f;
       },
       "png: invalid format: ..."},
  };
  for (const Damage& d : damages) {
    Result<Decoded> r = decodeBytes(d.apply(good));
    ASSERT_FALSE(r) << d.name;
    EXPECT_EQ(r.error().kind(), d.kind) << d.name;
    EXPECT_TRUE(test::errorTextFits(r.error().text(), d.want)) << d.name << ": " << r.error().text();
  }
}

// A small file may declare a huge picture; it is refused before allocating,
// naming the limit: the width and the pixels of a picture that flows in
// bands, the bytes of one held whole (interlaced, or decoded whole).
TEST(DecodePng, RefusesPicturesOverTheLimits) {
  // Each row has to reach its own limit: 100000000 x 1 stays below the pixel limit but is too
  // wide, while 20000 x 20000 is narrow enough but has 400000000 pixels. 8000 x 8000 passes both,
  // yet its four bytes per pixel make 256000000 bytes, above the 100663296 of 96 MiB.
  const struct {
    uint32_t width, height;
    bool interlace;
    const char* want;
  } cases[] = {
      {100000000, 1, false, "png: picture of 100000000 x 1 pixels is wider than the 1048576 pixels allowed"},
      {20000, 20000, false, "png: picture of 20000 x 20000 pixels has more than the 268435456 pixels allowed"},
      {8000, 8000, true,
       "png: interlaced picture of 8000 x 8000 pixels needs more than the 96 MiB allowed for a picture "
       "held whole"},
      {8000, 8000, false,
       "image: picture of 8000 x 8000 pixels needs more than the 96 MiB allowed for a picture"},
  };
  for (const auto& c : cases) {
    PngPicture s = row(RGB, 8, {1, 2, 3});
    s.interlace = c.interlace;
    std::string f = test::encodePng(s);
    // Only the first 8 bytes of the IHDR data change; the file still holds the data of a single
    // pixel.
    test::patchChunk(f, 8, 0, test::be32(c.width) + test::be32(c.height));
    Result<Decoded> r = decodeBytes(f);
    ASSERT_FALSE(r) << c.want;
    EXPECT_EQ(r.error().text(), c.want);
  }

  Limits small;
  // Room for exactly ten RGBA pixels. Eleven need 44 bytes and are refused, while ten need 40 and
  // pass, so the limit is inclusive.
  small.maxPictureBytes = 4 * 10;
  PngPicture eleven = row(G, 8, std::vector<uint16_t>(11, 3));
  EXPECT_FALSE(decodeBytes(test::encodePng(eleven), small));
  // Samples and width must shrink together, as the width was fixed when row counted eleven.
  eleven.samples.resize(10);
  eleven.width = 10;
  EXPECT_TRUE(decodeBytes(test::encodePng(eleven), small));
}

}  // namespace
}  // namespace sw::image
