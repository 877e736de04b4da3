// Small pictures made in memory by the codec libraries' own encoders, and
// reference decodes, for the decoder and marking tests.
#pragma once

#include <png.h>
#include <tiffio.h>

#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/picture.h"

namespace sw::test {
// A working picture whose pixel (x, y) is pixel(x, y), four bytes R, G, B, A.
inline image::Picture makePicture(uint32_t w, uint32_t h, auto pixel) {
  image::Picture p{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> c = pixel(x, y);
      std::copy(c.begin(), c.end(), p.rgba.begin() + static_cast<std::ptrdiff_t>((size_t{y} * w + x) * 4));
    }
  }
  return p;
}

// A picture's pixels as numbers, R, G, B, A each, so that a test compares them
// with a table and a failure prints them readably.
using Pixel = std::array<int, 4>;
std::vector<Pixel> pixels(const image::Picture& p);

// ---- PNG ----

struct PngPicture {
  uint32_t width = 1, height = 1;
  int colorType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  std::vector<uint16_t> samples;  // row after row, channels interleaved
  std::vector<png_color> palette;
  std::vector<uint8_t> paletteAlpha;
  std::optional<png_color_16> key;  // tRNS colour
  bool ancillary = false;           // add gAMA, pHYs and tEXt chunks
};

int pngChannels(int colorType);

std::string encodePng(const PngPicture& s);

// Offset of the first chunk of `type` (its length field), or npos.
size_t findChunk(const std::string& png, const char* type);

// Replaces byte `offset` of the chunk data at `chunk` and recomputes its CRC.
void patchChunk(std::string& png, size_t chunk, size_t offset, std::string_view bytes);

std::string be32(uint32_t v);

// A PNG of 8-bit samples that are all zero, deflated as runs: a file of
// about a thousandth of its decoded size, made without holding either.
std::string zeroPng(uint32_t width, uint32_t height, int colorType, bool interlace = false);

// ---- JPEG ----

struct JpegPicture {
  uint32_t width = 16, height = 16;
  int components = 3;
  J_COLOR_SPACE in = JCS_RGB;           // what `pixels` hold
  J_COLOR_SPACE coded = JCS_YCbCr;      // what the file holds
  int lumaH = 2, lumaV = 2;             // 2 x 2: 4:2:0, 1 x 1: 4:4:4
  bool progressive = false;
  bool arithmetic = false;
  std::optional<bool> adobe;            // force the Adobe segment on or off
  std::vector<uint8_t> pixels;
};

std::string encodeJpeg(const JpegPicture& s);

// The samples libjpeg decodes, in `space`, with chroma repeated rather than
// interpolated: what the conversion rules start from.
struct RawJpeg {
  uint32_t width = 0, height = 0;
  int components = 0;
  std::vector<uint8_t> samples;
};

RawJpeg decodeJpegRaw(const std::string& jpeg, J_COLOR_SPACE space);

// ---- TIFF ----

struct TiffPicture {
  uint32_t width = 1, height = 1;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t bits = 8;
  uint16_t samples = 3;
  uint16_t compression = COMPRESSION_NONE;
  bool separate = false;              // one plane per sample
  uint32_t tile = 0;                  // tile side, 0 for strips
  bool bigEndian = false;
  std::vector<uint16_t> extra;        // ExtraSamples values
  std::vector<uint16_t> colormap;     // red, green, blue, 2^bits entries each
  std::vector<uint16_t> values;       // row after row, samples interleaved
};

std::string encodeTiff(const TiffPicture& s, const std::string& scratch);

// A little-endian TIFF built by hand: the header, `data` at offset 8, then
// one directory of `tags` (sorted by tag) and their out-of-line values.
struct TiffTag {
  uint16_t tag;
  uint16_t type;  // 3 SHORT, 4 LONG
  std::vector<uint32_t> values;
};

std::string handTiff(const std::vector<TiffTag>& tags, const std::string& data);

// A grey TIFF that carries any compression value or declared size; its data
// is one pixel.
std::string tinyTiff(uint16_t compression, uint32_t width = 1, uint32_t height = 1);

// ---- WebP ----

std::string encodeWebpLossless(const std::vector<uint8_t>& rgba, int w, int h);

std::string encodeWebpLossy(const std::vector<uint8_t>& rgba, int w, int h, bool alpha);

// libwebp's own YUV(A) planes of a lossy picture.
struct RawWebp {
  int width = 0, height = 0;
  std::vector<uint8_t> y, u, v, a;
};

RawWebp decodeWebpRaw(const std::string& webp, bool alpha);

// ---- pixels ----

// Deterministic pseudo-random bytes (a linear congruential generator).
std::vector<uint8_t> noise(size_t n, uint32_t seed);

// A smooth photo-like RGB gradient that lossy codecs keep close.
std::vector<uint8_t> gradient(uint32_t w, uint32_t h, int channels);

}  // namespace sw::test
