// Pictures flow through the marking in bands of rows; the result must be the
// bytes of the whole picture decoded, marked and written, for every kind of
// picture. With SEALWICK_PICTURE_SET naming a folder the pictures are also
// left there, for tests/image/compare_marking.sh to compare two builds on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_writer.h"
#include "image/limits.h"
#include "image/mark_picture.h"
#include "image/png_writer.h"
#include "support/files.h"
#include "support/pictures.h"

namespace sw::image {
namespace {

constexpr int G = PNG_COLOR_TYPE_GRAY, GA = PNG_COLOR_TYPE_GRAY_ALPHA, RGB = PNG_COLOR_TYPE_RGB,
              RGBA = PNG_COLOR_TYPE_RGB_ALPHA, P = PNG_COLOR_TYPE_PALETTE;

// A `w` x `h` PNG of the kind, its samples spread over the depth; alpha
// (where there is any) comes from `alpha(x, y)`.
std::string png(int colorType, int depth, uint32_t w, uint32_t h, bool interlace,
                const std::function<uint16_t(uint32_t, uint32_t)>& alpha) {
  test::PngPicture s;
  s.width = w;
  s.height = h;
  s.colorType = colorType;
  s.depth = depth;
  s.interlace = interlace;
  const int channels = test::pngChannels(colorType);
  const uint32_t top = (1u << depth) - 1;
  const bool hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0;
  const std::vector<uint8_t> noise = test::noise(size_t{w} * h * 4, w * 31 + h);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (int c = 0; c < channels; ++c) {
        const bool isAlpha = hasAlpha && c == channels - 1;
        // Smooth with some noise, so that every filter gets chosen somewhere.
        const uint32_t v = (x * 7 + y * 3 + static_cast<uint32_t>(c) * 50 +
                            noise[(size_t{y} * w + x) * 4 + static_cast<size_t>(c)] % 16) % 256;
        s.samples.push_back(isAlpha ? alpha(x, y)
                                    : static_cast<uint16_t>(depth == 16 ? v * 257 : v * top / 255));
      }
    }
  }
  if (colorType == P) {
    for (uint32_t i = 0; i <= top; ++i) {
      s.palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i),
                           static_cast<png_byte>(i * 5)});
    }
  }
  return test::encodePng(s);
}

test::PngPicture keyed(test::PngPicture s) {
  png_color_16 key{};
  key.gray = key.red = s.samples[0];
  key.green = s.samples.size() > 1 ? s.samples[1] : 0;
  key.blue = s.samples.size() > 2 ? s.samples[2] : 0;
  s.key = key;
  return s;
}

struct Case {
  std::string name;
  std::string file;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  const auto opaque = [](uint32_t, uint32_t) -> uint16_t { return 65535; };
  const auto ramp = [](uint32_t x, uint32_t y) -> uint16_t { return static_cast<uint16_t>((x * 13 + y * 29) * 257 % 65536); };
  const struct {
    int type;
    std::vector<int> depths;
  } kinds[] = {{G, {1, 2, 4, 8, 16}}, {RGB, {8, 16}}, {P, {1, 2, 4, 8}}, {GA, {8, 16}}, {RGBA, {8, 16}}};
  for (bool interlace : {false, true}) {
    for (const auto& k : kinds) {
      for (int depth : k.depths) {
        const std::string name = "type" + std::to_string(k.type) + "-" + std::to_string(depth) +
                                 (interlace ? "-interlaced" : "");
        const auto alpha = [&](uint32_t x, uint32_t y) -> uint16_t {
          return static_cast<uint16_t>(ramp(x, y) >> (16 - depth));
        };
        out.push_back({name + ".png", png(k.type, depth, 237, 61, interlace, alpha)});
      }
    }
  }
  // Transparency chunks: a key colour, palette alpha.
  for (int type : {G, RGB}) {
    test::PngPicture s;
    s.colorType = type;
    s.width = 3;
    s.height = 50;
    for (uint32_t i = 0; i < 150 * static_cast<uint32_t>(test::pngChannels(type)); ++i) {
      s.samples.push_back(static_cast<uint16_t>(i % 7 * 30));
    }
    out.push_back({"key" + std::to_string(type) + ".png", test::encodePng(keyed(s))});
  }
  {
    test::PngPicture s;
    s.colorType = P;
    s.width = 220;
    s.height = 45;
    s.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    s.paletteAlpha = {128, 255, 0};
    for (uint32_t i = 0; i < s.width * s.height; ++i) s.samples.push_back(static_cast<uint16_t>(i % 5));
    out.push_back({"palette-alpha.png", test::encodePng(s)});
  }
  // RGBA whose alpha says opaque (RGB output); nearly opaque only inside the
  // box, which the marker makes opaque; translucent only in the last row.
  out.push_back({"rgba-opaque.png", png(RGBA, 8, 300, 100, false, opaque)});
  out.push_back({"rgba-254-in-box.png", png(RGBA, 8, 300, 100, false, [](uint32_t x, uint32_t y) -> uint16_t {
                   return x < 200 && y < 40 ? 254 : 255;
                 })});
  out.push_back({"rgba-last-row.png", png(RGBA, 8, 300, 100, false, [](uint32_t x, uint32_t y) -> uint16_t {
                   return x == 299 && y == 99 ? 7 : 255;
                 })});
  // Sizes around the box, and pictures of several deflated parts.
  for (auto [w, h] : {std::pair{1u, 1u}, {199u, 39u}, {200u, 40u}, {201u, 41u}, {1u, 300u}, {3000u, 1u}}) {
    out.push_back({"rgb-" + std::to_string(w) + "x" + std::to_string(h) + ".png", png(RGB, 8, w, h, false, opaque)});
  }
  out.push_back({"parts-rgb.png", png(RGB, 8, 800, 1000, false, opaque)});
  out.push_back({"parts-rgba.png", png(RGBA, 8, 600, 1000, false, ramp)});
  // The other formats, for the comparison of builds.
  for (bool progressive : {false, true}) {
    test::JpegPicture j;
    j.width = 333;
    j.height = 97;
    j.progressive = progressive;
    j.pixels = test::gradient(j.width, j.height, 3);
    out.push_back({progressive ? "progressive.jpg" : "baseline.jpg", test::encodeJpeg(j)});
  }
  {
    test::JpegPicture j;
    j.width = 250;
    j.height = 49;
    j.components = 1;
    j.in = j.coded = JCS_GRAYSCALE;
    j.pixels = test::gradient(j.width, j.height, 1);
    out.push_back({"grey.jpg", test::encodeJpeg(j)});
    j.components = 4;
    j.in = j.coded = JCS_CMYK;
    j.pixels = test::gradient(j.width, j.height, 4);
    out.push_back({"cmyk.jpg", test::encodeJpeg(j)});
  }
  const std::vector<uint8_t> rgba = test::gradient(210, 44, 4);
  out.push_back({"lossless.webp", test::encodeWebpLossless(rgba, 210, 44)});
  out.push_back({"lossy-alpha.webp", test::encodeWebpLossy(rgba, 210, 44, true)});
  return out;
}

// The whole picture decoded, marked and written as the marking writes it.
std::string wholePicture(const std::string& file) {
  Result<Decoded> decoded = decode(file);
  EXPECT_TRUE(decoded) << decoded.error().text();
  if (!decoded) return {};
  blendMarker(decoded->picture);
  std::string out;
  const ByteSink sink = [&](std::string_view b) {
    out.append(b);
    return Error();
  };
  Error e = decoded->format == Format::png ? writePng(decoded->picture, sink)
                                           : writeJpeg(decoded->picture, sink);
  EXPECT_FALSE(e) << e.text();
  return out;
}

TEST(MarkFlow, EqualsTheWholePictureMarked) {
  const char* keep = std::getenv("SEALWICK_PICTURE_SET");
  for (const Case& c : cases()) {
    if (keep != nullptr) test::writeFile(std::string(keep) + "/" + c.name, c.file);
    std::string marked;
    ASSERT_FALSE(markPicture(c.file, Limits{}, [&](std::string_view piece) {
      marked.append(piece);
      return Error();
    })) << c.name;
    EXPECT_EQ(marked, wholePicture(c.file)) << c.name;
  }
}

}  // namespace
}  // namespace sw::image
