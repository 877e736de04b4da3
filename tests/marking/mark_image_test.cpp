/*
 * Marks pictures in a temporary folder from end to end and judges the run by the files it leaves.
 * Sources are built in memory as PNG, JPEG, TIFF or WebP, written to one folder, marked into
 * another and read back by signature, by pixel or byte for byte. PNG results are held against
 * literal pixel values decoded with libpng, while the JPEG band test takes its expected bytes from
 * the library's own whole-picture route. Tests of failure also look at the output folder, where an
 * error may leave neither a new output nor a temporary file.
 */
#include "marking/mark_image.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_writer.h"
#include "support/files.h"
#include "support/pictures.h"
#include "support/temp_folder.h"

namespace sw::image {
namespace {

namespace fs = std::filesystem;
using marking::markImage;
using Pixel = std::array<int, 4>;
using test::readWhole;
using test::writeFile;

const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);
// Start of image followed directly by a quantization table: the expected output has no JFIF or
// Exif segment between the two.
const std::string kJpegStart("\xff\xd8\xff\xdb", 4);

// Each test gets a new folder, so counts of output files start from zero. Sources sit in a folder
// of their own, which keeps whatever marking leaves beside them out of those counts.
class MarkImage : public ::testing::Test {
 protected:
  MarkImage() {
    fs::create_directory(test::fsPath(dir_ / "in"));
    fs::create_directory(test::fsPath(dir_ / "out"));
  }

  std::string in(const std::string& name) const { return dir_ / test::native("in/" + name); }
  std::string out(const std::string& name) const { return dir_ / test::native("out/" + name); }
  std::vector<std::string> outFiles() const { return test::namesIn(dir_ / "out"); }

  test::TempFolder dir_;
};

// Fills the picture with one colour, then overwrites single pixels. An index counts pixels row by
// row, y * width + x, and must be below width * height because the copy goes straight to sample
// index * 4. When an index is given twice, the later entry wins.
std::string rgbaPng(uint32_t width, uint32_t height, const std::vector<std::pair<size_t, Pixel>>& set,
                    Pixel fill = {255, 255, 255, 255}) {
  test::PngPicture s;
  s.width = width;
  s.height = height;
  s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  for (size_t i = 0; i < size_t{width} * height; ++i) s.samples.insert(s.samples.end(), fill.begin(), fill.end());
  for (const auto& [index, p] : set) std::copy(p.begin(), p.end(), s.samples.begin() + static_cast<std::ptrdiff_t>(index * 4));
  return test::encodePng(s);
}

// Straight-alpha RGBA pixels of a PNG, read back with libpng.
std::vector<Pixel> readPng(const std::string& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size()));
  // The format must be set before the buffer is sized, since PNG_IMAGE_SIZE works from it: four
  // bytes a pixel here, whatever the file itself stores.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr));
  std::vector<Pixel> pixels;
  for (size_t i = 0; i < bytes.size(); i += 4) pixels.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
  return pixels;
}

// In a PNG the colour type is byte 25: 8 bytes of signature, 8 of chunk length and type, 4 each of
// width and height, then 1 of bit depth. The value 2 is RGB and 6 is RGB with alpha.
int pngColourType(const std::string& file) { return static_cast<uint8_t>(file.at(25)); }

// Every name here carries a misleading extension. PNG content comes out as PNG, while JPEG, TIFF
// and WebP content all come out as JPEG.
TEST_F(MarkImage, WritesTheFormatOfTheContentNotOfTheName) {
  test::JpegPicture jpeg;
  jpeg.pixels = test::gradient(16, 16, 3);
  test::TiffPicture tiff;
  tiff.values = {1, 2, 3};
  const struct {
    const char* name;
    std::string content;
    const std::string& start;
  } cases[] = {
      {"png.jpg", rgbaPng(3, 2, {}), kPngSignature},
      {"jpeg.png", test::encodeJpeg(jpeg), kJpegStart},
      {"tiff.png", test::encodeTiff(tiff, dir_ / "scratch.tif"), kJpegStart},
      {"webp.jpeg", test::encodeWebpLossless(std::vector<uint8_t>(16, 200), 2, 2), kJpegStart},
  };
  for (const auto& c : cases) {
    writeFile(in(c.name), c.content);
    Error e = markImage(in(c.name), out(c.name));
    ASSERT_FALSE(e) << c.name << ": " << e.text();
    EXPECT_TRUE(readWhole(out(c.name)).starts_with(c.start)) << c.name;
  }
  EXPECT_EQ(outFiles().size(), 4u);  // no temporary file left
}

// The whole chain on one PNG: conversion to premultiplied alpha, the marker
// box, and the turn back to straight alpha in the RGBA output.
TEST_F(MarkImage, PngInsideAndOutsideTheBox) {
  // Slightly larger than the marker box, which covers 200 by 40 pixels from the top left corner,
  // so both its edges and the area beyond it can be probed.
  const uint32_t width = 210, height = 45;
  auto index = [&](uint32_t x, uint32_t y) { return size_t{y} * width + x; };
  const Pixel clear{0, 0, 0, 0}, half{255, 255, 255, 128}, orange{200, 100, 50, 128},
      white{255, 255, 255, 255};
  writeFile(in("a.png"), rgbaPng(width, height,
                                  {{index(0, 0), clear}, {index(1, 0), half}, {index(205, 42), clear},
                                   {index(206, 42), half}, {index(207, 42), orange}}));
  ASSERT_FALSE(markImage(in("a.png"), out("a.png")));
  std::string file = readWhole(out("a.png"));
  EXPECT_EQ(pngColourType(file), 6);
  std::vector<Pixel> p = readPng(file);
  ASSERT_EQ(p.size(), size_t{width} * height);
  // Over a fully transparent pixel only the marker remains: red at alpha 128.
  EXPECT_EQ(p[index(0, 0)], (Pixel{255, 0, 0, 128}));
  EXPECT_EQ(p[index(1, 0)], (Pixel{255, 83, 83, 192}));
  // The last pixel inside the box, and below it the first ones outside to the right and
  // underneath. Over opaque white the half-strength red leaves 127 of green and blue.
  EXPECT_EQ(p[index(199, 39)], (Pixel{255, 127, 127, 255}));
  EXPECT_EQ(p[index(200, 39)], white);
  EXPECT_EQ(p[index(199, 40)], white);
  EXPECT_EQ(p[index(205, 42)], clear);
  EXPECT_EQ(p[index(206, 42)], half);
  // Outside the box, yet not identical: the trip through premultiplied alpha rounds down. 200 *
  // 128 / 255 gives 100, and 100 * 255 / 128 gives 199; likewise 100 becomes 99 and 50 becomes 49.
  EXPECT_EQ(p[index(207, 42)], (Pixel{199, 99, 49, 128}));
}

// The source has an alpha channel, but with every pixel opaque the output drops it and is written
// as colour type 2.
TEST_F(MarkImage, OpaquePngStaysRgb) {
  writeFile(in("a.png"), rgbaPng(100, 20, {}));
  ASSERT_FALSE(markImage(in("a.png"), out("a.png")));
  std::string file = readWhole(out("a.png"));
  EXPECT_EQ(pngColourType(file), 2);
  for (const Pixel& p : readPng(file)) ASSERT_EQ(p, (Pixel{255, 127, 127, 255}));  // all inside the box
}

TEST_F(MarkImage, UnknownFormatsCreateNothing) {
  // Near misses as well as foreign formats: a PNG signature one byte short, a RIFF file cut off
  // inside its chunk tag, a RIFF file that is not WebP, and a TIFF byte-order mark whose number is
  // in the other order. Entries that need their zero bytes pass a length, because a string made
  // from a bare literal ends at the first NUL.
  const std::string contents[] = {
      "",
      "GIF89a\x01\0\x01\0\0\0\0;",
      "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0",
      "just some text",
      kPngSignature.substr(0, 7),
      std::string("RIFF\0\0\0\0WEBPVP", 14),
      std::string("RIFF\0\0\0\0WAVEfmt ", 16),
      std::string("II\0*", 4),
  };
  for (const std::string& content : contents) {
    writeFile(in("x.png"), content);
    Error e = markImage(in("x.png"), out("x.png"));
    ASSERT_TRUE(e) << content;
    EXPECT_EQ(e.text(), "image: unknown format") << content;
    EXPECT_TRUE(outFiles().empty()) << content;
  }
}

TEST_F(MarkImage, FileErrorsNameThePath) {
  Error e = markImage(in("missing.png"), out("missing.png"));
  EXPECT_EQ(e.text(), "open " + in("missing.png") + ": " + test::notFoundText());
  writeFile(in("a.png"), rgbaPng(2, 2, {}));
  std::string dest = dir_ / test::native("no such folder/a.png");
  e = markImage(in("a.png"), dest);
  // The message gives the destination as the caller passed it, not the name of a temporary file.
  EXPECT_EQ(e.text(), "open " + dest + ": " + test::notFoundText(true));
  EXPECT_TRUE(outFiles().empty());
}

#ifndef _WIN32  // pipes and devices in a folder are POSIX's
// A pipe named like a picture would block a plain read for ever.
TEST_F(MarkImage, RefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo(in("pipe.png").c_str(), 0644), 0);
  Error e = markImage(in("pipe.png"), out("pipe.png"));
  EXPECT_EQ(e.text(), "read " + in("pipe.png") + ": not a regular file");
  // The link leads to a device that yields zeros without end. The check has to look at what the
  // link points to, while the error still names the link.
  fs::create_symlink("/dev/zero", in("zero.jpg"));
  e = markImage(in("zero.jpg"), out("zero.jpg"));
  EXPECT_EQ(e.text(), "read " + in("zero.jpg") + ": not a regular file");
  EXPECT_TRUE(outFiles().empty());
}
#endif

// A failure in decoding or in writing leaves an existing DEST as it was.
TEST_F(MarkImage, FailureKeepsTheOldDestination) {
  std::string png = rgbaPng(30, 30, {});
  test::JpegPicture photo;
  photo.width = 250;
  photo.height = 100;
  photo.pixels = test::gradient(250, 100, 3);
  const std::string jpeg = test::encodeJpeg(photo);
  test::TiffPicture wide;
  wide.photometric = PHOTOMETRIC_MINISBLACK;
  wide.samples = 1;
  // One more than 65535, the largest size that JPEG's 16-bit dimension fields can hold. TIFF
  // content is written as JPEG, so the limit applies despite the .png name.
  wide.width = 65536;
  wide.compression = COMPRESSION_LZW;
  wide.values.assign(65536, 9);
  const struct {
    const char* name;
    std::string content;
    const char* error;
  } cases[] = {
      {"truncated.png", png.substr(0, png.size() - 30), "unexpected EOF"},
      // JPEG goes out band by band, so this fails with the output begun.
      {"truncated.jpg", jpeg.substr(0, jpeg.size() * 2 / 3), "invalid JPEG format: short Huffman data"},
      {"wide.png", test::encodeTiff(wide, dir_ / "scratch.tif"), "jpeg: image is too large to encode"},
  };
  for (const auto& c : cases) {
    writeFile(in(c.name), c.content);
    writeFile(out(c.name), "old content");
    Error e = markImage(in(c.name), out(c.name));
    EXPECT_EQ(e.text(), c.error) << c.name;
    EXPECT_EQ(readWhole(out(c.name)), "old content") << c.name;
  }
  EXPECT_EQ(outFiles().size(), 3u);  // no temporary file left
}

// The JPEG writer's size bound does not apply to PNG output.
TEST_F(MarkImage, WidePngIsWrittenAsPng) {
  test::PngPicture s;
  s.width = 65536;
  s.colorType = PNG_COLOR_TYPE_GRAY;
  s.samples.assign(65536, 30);
  writeFile(in("wide.png"), test::encodePng(s));
  ASSERT_FALSE(markImage(in("wide.png"), out("wide.png")));
  EXPECT_TRUE(readWhole(out("wide.png")).starts_with(kPngSignature));
}

// JPEG to JPEG goes a band of rows at a time; the result is that of the whole
// picture decoded, marked and written, wherever the bands end.
TEST_F(MarkImage, JpegBandByBandEqualsTheWholePicture) {
  // The sizes fall around the places where bands and box can end: 48 rows are a multiple of 16 and
  // 49 leave one over, while 201 by 40 and 203 by 41 go just past the box. Two cases are
  // progressive, where the picture is spread over several scans.
  const struct {
    uint32_t width, height;
    bool progressive;
  } cases[] = {{2, 2, false},   {201, 40, false}, {37, 47, false}, {250, 48, false},
               {250, 49, false}, {333, 97, false}, {16, 130, true}, {203, 41, true}};
  for (const auto& c : cases) {
    test::JpegPicture jpeg;
    jpeg.width = c.width;
    jpeg.height = c.height;
    jpeg.progressive = c.progressive;
    jpeg.pixels = test::gradient(c.width, c.height, 3);
    const std::string file = test::encodeJpeg(jpeg);
    Result<Decoded> whole = decode(file);
    ASSERT_TRUE(whole);
    // The same steps over the whole picture in memory. A match shows that the two routes agree,
    // not that the marker itself is right; the PNG pixel tests cover that.
    blendMarker(whole->picture);
    std::string expected;
    ASSERT_FALSE(writeJpeg(whole->picture, [&](std::string_view b) {
      expected.append(b);
      return Error();
    }));
    writeFile(in("a.jpg"), file);
    ASSERT_FALSE(markImage(in("a.jpg"), out("a.jpg")));
    EXPECT_EQ(readWhole(out("a.jpg")), expected) << c.width << " x " << c.height;
  }
}

// With source and destination the same, the marked picture takes the .marked name and the original
// name disappears, so the unmarked content is not kept.
TEST_F(MarkImage, MarksInPlaceStraightToTheDoneName) {
  writeFile(in("a.png"), rgbaPng(4, 4, {}));
  ASSERT_FALSE(markImage(in("a.png"), in("a.png")));
  EXPECT_EQ(readPng(readWhole(in("a.png.marked")))[0], (Pixel{255, 127, 127, 255}));
  EXPECT_FALSE(fs::exists(in("a.png")));
  EXPECT_FALSE(fs::exists(in("a.png.tmp")));
}

TEST_F(MarkImage, SameSourceSameBytes) {
  test::JpegPicture jpeg;
  jpeg.width = 250;
  jpeg.height = 60;
  jpeg.pixels = test::gradient(250, 60, 3);
  const std::pair<const char*, std::string> sources[] = {
      {"a.png", rgbaPng(250, 60, {{5, {1, 2, 3, 4}}}, {9, 99, 199, 255})},
      {"b.jpg", test::encodeJpeg(jpeg)},
  };
  for (const auto& [name, content] : sources) {
    writeFile(in(name), content);
    ASSERT_FALSE(markImage(in(name), out(name)));
    std::string first = readWhole(out(name));
    // The source is written again so that the second run does not depend on what the first did
    // with it. This run also meets an existing output.
    writeFile(in(name), content);
    ASSERT_FALSE(markImage(in(name), out(name)));
    EXPECT_EQ(readWhole(out(name)), first) << name;
  }
}

}  // namespace
}  // namespace sw::image
