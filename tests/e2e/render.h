// Pages rendered by pdftoppm and PNG files read back as RGB pixels.
#pragma once

#include <png.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/host_tools.h"

namespace sw::pdfstamp::testing {

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const {
    return &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
  }
};

// Empty when the file cannot be read as PNG.
inline Picture readPng(const std::string& path) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return pic;
  image.format = PNG_FORMAT_RGB;
  pic.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr)) return {};
  pic.width = static_cast<int>(image.width);
  pic.height = static_cast<int>(image.height);
  return pic;
}

// Page `page` of the file at `dpi`, through a PNG in `scratch`.
inline Picture render(const std::string& pdfPath, int page, const std::string& scratch,
                      int dpi = 20) {
  const std::string prefix = scratch + "/page";
  const std::string n = std::to_string(page);
  auto r = sw::test::runHostTool({"pdftoppm", "-r", std::to_string(dpi), "-cropbox", "-png", "-singlefile",
                                  "-f", n, "-l", n, pdfPath, prefix});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  return readPng(prefix + ".png");
}

}  // namespace sw::pdfstamp::testing
