// The row conversion against putYcc, pixel by pixel, with the kernels of
// every instruction set.
#include "image/ycc_row.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "each_isa.h"
#include "image/convert.h"

namespace sw::image {
namespace {

using YccRow = EachIsa;

std::vector<uint8_t> expected(const std::vector<uint8_t>& ycc) {
  std::vector<uint8_t> out(ycc.size() / 3 * 4);
  for (size_t i = 0; i < ycc.size() / 3; ++i) putYcc(&out[4 * i], ycc[3 * i], ycc[3 * i + 1], ycc[3 * i + 2]);
  return out;
}

// Every Y, Cb, Cr triple: rows of all 256 Cr values for each Y and Cb, each
// row started at a different Cr so that every triple meets every lane.
TEST_P(YccRow, EqualsPutYccForEveryInput) {
  std::vector<uint8_t> ycc(256 * 3), out(256 * 4);
  for (int y = 0; y < 256; ++y) {
    for (int cb = 0; cb < 256; ++cb) {
      for (size_t i = 0; i < 256; ++i) {
        ycc[3 * i] = uint8_t(y);
        ycc[3 * i + 1] = uint8_t(cb);
        ycc[3 * i + 2] = uint8_t(i + static_cast<size_t>(y + cb));
      }
      putYccRow(ycc.data(), out.data(), 256);
      ASSERT_EQ(out, expected(ycc)) << "Y " << y << " Cb " << cb;
    }
  }
}

// Short rows and the ends of long ones; nothing is written past the row.
TEST_P(YccRow, EveryRowLength) {
  for (uint32_t count = 0; count <= 70; ++count) {
    std::vector<uint8_t> ycc(size_t{count} * 3);
    for (size_t i = 0; i < ycc.size(); ++i) ycc[i] = uint8_t(i * 97 + count);
    std::vector<uint8_t> out(size_t{count} * 4 + 8, 0xAB);
    putYccRow(ycc.data(), out.data(), count);
    std::vector<uint8_t> want = expected(ycc);
    want.resize(out.size(), 0xAB);
    EXPECT_EQ(out, want) << count << " pixels";
  }
}

// Planes with chroma at full and at half width, every row length up to 70:
// each pixel as putYcc of its own Y and its chroma sample, nothing written
// past the row. The values vary so that every lane meets distinct ones.
TEST_P(YccRow, PlanesEqualPutYcc) {
  for (unsigned shift : {0u, 1u}) {
    for (uint32_t count = 0; count <= 70; ++count) {
      const size_t chroma = (size_t{count} + shift) >> shift;
      std::vector<uint8_t> y(count), cb(chroma), cr(chroma);
      for (size_t i = 0; i < count; ++i) y[i] = uint8_t(i * 97 + count);
      for (size_t i = 0; i < chroma; ++i) {
        cb[i] = uint8_t(i * 61 + 7 * count);
        cr[i] = uint8_t(255 - i * 37 - count);
      }
      std::vector<uint8_t> out(size_t{count} * 4 + 8, 0xAB), want(out.size(), 0xAB);
      for (size_t i = 0; i < count; ++i) putYcc(&want[4 * i], y[i], cb[i >> shift], cr[i >> shift]);
      putYccPlanesRow(y.data(), cb.data(), cr.data(), shift, out.data(), count);
      EXPECT_EQ(out, want) << "shift " << shift << ", " << count << " pixels";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, YccRow, ::testing::Values(Isa::scalar, Isa::sse2, Isa::avx2), isaTestName);

}  // namespace
}  // namespace sw::image
