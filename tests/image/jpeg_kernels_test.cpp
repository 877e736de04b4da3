// The JPEG writer's vector kernels against the scalar ones: the same
// coefficients, samples and output bytes, on blocks and rows that reach
// every lane and the extremes of the arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "each_isa.h"
#include "image/jpeg_writer.h"

namespace sw::image {
namespace {

using JpegKernels = EachIsa;

// 8 x 8 blocks `stride` bytes apart: flat, extreme checkerboards and stripes,
// ramps and noise.
std::vector<std::vector<uint8_t>> testBlocks(size_t stride) {
  std::vector<std::vector<uint8_t>> blocks;
  auto add = [&](auto sample) {
    std::vector<uint8_t> b(stride * 8, 0x5A);
    for (size_t r = 0; r < 8; ++r)
      for (size_t c = 0; c < 8; ++c) b[r * stride + c] = static_cast<uint8_t>(sample(r, c));
    blocks.push_back(b);
  };
  for (int v : {0, 1, 127, 128, 255}) add([&](size_t, size_t) { return v; });
  add([](size_t r, size_t c) { return (r + c) % 2 ? 255 : 0; });
  add([](size_t r, size_t) { return r % 2 ? 255 : 0; });
  add([](size_t, size_t c) { return c % 2 ? 0 : 255; });
  add([](size_t r, size_t c) { return r * 32 + c * 4; });
  std::mt19937 rng(1);
  for (int i = 0; i < 2000; ++i) {
    const unsigned range = 1u << (i % 9);  // from nearly flat to full noise
    const unsigned base = static_cast<unsigned>(rng() % (257 - range));
    add([&](size_t, size_t) { return base + rng() % range; });
  }
  return blocks;
}

TEST_P(JpegKernels, DctQuantiseGivesTheScalarCoefficients) {
  for (const jpeg::Quantiser* q : {&jpeg::kLumaQuantiser, &jpeg::kChromaQuantiser}) {
    for (size_t stride : {8u, 24u}) {
      for (const std::vector<uint8_t>& block : testBlocks(stride)) {
        std::array<int16_t, 64> want{}, got{};
        const uint64_t wantBits = scalar().dctQuantise(block.data(), stride, *q, want.data());
        const uint64_t gotBits = vector().dctQuantise(block.data(), stride, *q, got.data());
        ASSERT_EQ(got, want);
        ASSERT_EQ(gotBits, wantBits);
        uint64_t bits = 0;
        for (size_t k = 0; k < 64; ++k) bits |= uint64_t{want[k] != 0} << k;
        ASSERT_EQ(wantBits, bits);
      }
    }
  }
}

// Every row length up to 70, the edge repeated to the next multiple of 16,
// pixels from all extremes of R, G and B.
TEST_P(JpegKernels, ConvertRowGivesTheScalarPlanes) {
  std::mt19937 rng(2);
  for (uint32_t width = 1; width <= 70; ++width) {
    std::vector<uint8_t> px(size_t{width} * 4);
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < 4; ++c) px[x * 4 + c] = x % 3 == 0 ? uint8_t(rng()) : uint8_t((rng() & 1) * 255);
    }
    const size_t room = (width + 15) / 16 * 16;
    std::vector<uint8_t> want(room * 3), got(room * 3);
    scalar().convertRow(px.data(), width, want.data(), want.data() + room, want.data() + 2 * room);
    vector().convertRow(px.data(), width, got.data(), got.data() + room, got.data() + 2 * room);
    ASSERT_EQ(got, want) << width << " pixels";
  }
}

TEST_P(JpegKernels, DownsampleGivesTheScalarSamples) {
  std::mt19937 rng(3);
  for (size_t width = 16; width <= 128; width += 16) {
    std::vector<uint8_t> a(width), b(width);
    for (size_t i = 0; i < width; ++i) {
      a[i] = i % 5 == 0 ? 255 : uint8_t(rng());
      b[i] = i % 7 == 0 ? 255 : uint8_t(rng());
    }
    std::vector<uint8_t> want(width / 2), got(width / 2);
    scalar().downsample(a.data(), b.data(), width, want.data());
    vector().downsample(a.data(), b.data(), width, got.data());
    ASSERT_EQ(got, want) << width << " samples";
  }
}

std::string encode(const Picture& p) {
  std::string out;
  const Error e = writeJpeg(p, [&](std::string_view b) {
    out.append(b);
    return Error();
  });
  EXPECT_FALSE(e) << e.text();
  return out;
}

// Whole pictures of awkward sizes, noise and smooth areas side by side.
TEST_P(JpegKernels, WriterGivesTheScalarBytes) {
  std::mt19937 rng(4);
  for (auto [w, h] : {std::pair{1u, 1u}, {17u, 9u}, {33u, 47u}, {130u, 70u}}) {
    Picture p{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
    for (size_t i = 0; i < p.rgba.size(); ++i) p.rgba[i] = (i / 4) % 3 == 0 ? uint8_t(rng()) : uint8_t(i / 97);
    const std::string got = encode(p);
    ASSERT_TRUE(useKernels(Isa::scalar));
    EXPECT_EQ(got, encode(p)) << w << " x " << h;
    ASSERT_TRUE(useKernels(GetParam()));
  }
}

INSTANTIATE_TEST_SUITE_P(Kernels, JpegKernels, ::testing::Values(Isa::sse2, Isa::avx2), isaTestName);

}  // namespace
}  // namespace sw::image
