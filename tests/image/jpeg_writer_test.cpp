// The JPEG writer's fixed bytes, its coefficients against a direct DCT of the
// picture, and round trips through libjpeg.
#include "image/jpeg_writer.h"

#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace sw::image {
namespace {

using test::makePicture;

// The ranges keep the casts from wrapping: red runs from 40 to below 220, green from 200 down to
// above 50, and blue stays within 28 to 228.
Picture smoothPicture(uint32_t w, uint32_t h) {
  return makePicture(w, h, [&](uint32_t x, uint32_t y) {
    const double fx = double(x) / w, fy = double(y) / h;
    return std::array<uint8_t, 4>{uint8_t(40 + 180 * fx), uint8_t(200 - 150 * fy),
                                  uint8_t(128 + 100 * std::sin(6 * fx + 4 * fy)), 255};
  });
}

// The seed fixes the picture: the standard defines mt19937's sequence, and a braced list evaluates
// its rng() calls from left to right.
Picture randomPicture(uint32_t w, uint32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  return makePicture(w, h, [&](uint32_t, uint32_t) {
    return std::array<uint8_t, 4>{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
  });
}

// Joins the pieces the writer hands to its sink. A default Error tests false, which tells the
// writer to go on.
std::string encode(const Picture& p) {
  std::string out;
  Error e = writeJpeg(p, [&](std::string_view b) {
    out.append(b);
    return Error();
  });
  EXPECT_FALSE(e) << e.text();
  return out;
}

// libjpeg reports errors by longjmp; this turns them into a test failure.
struct JpegErrors {
  // Has to stay the first member, because jumpOut casts the pointer to mgr back to the whole
  // struct.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};
// libjpeg requires error_exit not to return, and its default handler exits the process, which
// would end the whole test run.
[[noreturn]] void jumpOut(j_common_ptr c) {
  std::longjmp(reinterpret_cast<JpegErrors*>(c->err)->jump, 1);
}

// decode() fills either rgb or coefficients, depending on its mode. After a libjpeg error it
// returns the defaults: sides of 0 and both vectors empty.
struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> rgb;
  // Quantised coefficients in natural order: [component][block row][block column].
  std::vector<std::vector<std::vector<std::array<int16_t, 64>>>> coefficients;
};

// Decodes to RGB pixels, or (coefficients = true) to quantised coefficients.
Decoded decode(const std::string& jpeg, bool coefficients) {
  Decoded d;
  jpeg_decompress_struct c;
  JpegErrors err;
  c.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jumpOut;
  // Armed before jpeg_create_decompress, since the libjpeg calls below may report an error. A
  // longjmp lands in this branch, which releases libjpeg's memory and returns an empty result.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&c);
    ADD_FAILURE() << "libjpeg could not decode the output";
    return {};
  }
  jpeg_create_decompress(&c);
  // libjpeg reads straight from the string's memory, so the string has to stay alive and unchanged
  // until decoding ends.
  jpeg_mem_src(&c, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&c, TRUE);
  d.width = int(c.image_width);
  d.height = int(c.image_height);
  d.components = c.num_components;
  if (coefficients) {
    // Takes the place of jpeg_start_decompress and stops after entropy decoding, so the values are
    // the quantised ones the writer stored, with no inverse DCT or colour conversion. The arrays
    // belong to the decompressor, hence the copy into d.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&c);
    for (int ci = 0; ci < c.num_components; ++ci) {
      const jpeg_component_info& comp = c.comp_info[ci];
      // Whole MCUs, including blocks that lie wholly past the edge.
      const JDIMENSION rows = c.MCU_rows_in_scan * static_cast<JDIMENSION>(comp.v_samp_factor);
      // A 17 x 33 picture with 2 x 2 luma sampling has 2 x 3 MCUs: 4 columns and 6 rows of luma
      // blocks, but 2 columns and 3 rows for each chroma component.
      const JDIMENSION cols = c.MCUs_per_row * static_cast<JDIMENSION>(comp.h_samp_factor);
      auto& blocks = d.coefficients.emplace_back(rows, std::vector<std::array<int16_t, 64>>(cols));
      for (JDIMENSION r = 0; r < rows; ++r) {
        // The returned row pointer holds only until the next access to the array, so a block row
        // is copied out before the next one is requested.
        JBLOCKARRAY row = (*c.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&c),
                                                       arrays[ci], r, 1, FALSE);
        for (JDIMENSION b = 0; b < cols; ++b) std::copy_n(row[0][b], 64, blocks[r][b].begin());
      }
    }
  } else {
    c.out_color_space = JCS_RGB;
    jpeg_start_decompress(&c);
    d.rgb.resize(size_t(d.width) * static_cast<size_t>(d.height) * 3);
    // jpeg_read_scanlines advances output_scanline, which both ends the loop and places the next
    // row in rgb.
    while (c.output_scanline < c.output_height) {
      JSAMPROW row = d.rgb.data() + size_t(c.output_scanline) * static_cast<size_t>(d.width) * 3;
      jpeg_read_scanlines(&c, &row, 1);
    }
  }
  jpeg_finish_decompress(&c);
  jpeg_destroy_decompress(&c);
  return d;
}

// Taking ints lets a list mix hex bytes and computed values without casts. Each is narrowed to one
// byte, so callers split larger numbers themselves, as with height >> 8 and height & 255.
std::vector<uint8_t> bytes(std::initializer_list<int> list) {
  return std::vector<uint8_t>(list.begin(), list.end());
}

void append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Zig-zag order written out (natural index of each position).
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Everything before the entropy-coded data, built from libjpeg's own
// quality-75 quantisation tables and its standard Huffman tables.
std::vector<uint8_t> expectedHeader(int width, int height) {
  // Only the tables are wanted from this object, so it gets no destination and compression is
  // never started.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  c.in_color_space = JCS_RGB;
  c.input_components = 3;
  // Needs in_color_space to be set first, and installs the standard Huffman tables.
  // jpeg_set_quality then scales the quantisation tables; its TRUE limits entries to 1..255, so
  // each fits the single byte pushed below.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 75, TRUE);

  // One DQT segment carries both tables: the length 132 is 2 bytes for itself plus 2 * (1 + 64)
  // for table numbers and entries. Luma entries therefore start at offset 7 and chroma entries at
  // 72, which the tests below rely on.
  std::vector<uint8_t> h = bytes({0xFF, 0xD8, 0xFF, 0xDB, 0x00, 132});
  for (int t = 0; t < 2; ++t) {
    h.push_back(uint8_t(t));
    for (int k = 0; k < 64; ++k) h.push_back(uint8_t(c.quant_tbl_ptrs[t]->quantval[kZigzag[k]]));
  }
  // The frame header stores height before width. Sampling 0x22 gives Y four blocks in each 16 x 16
  // unit, while 0x11 gives Cb and Cr one block each; both chroma components use quantisation table
  // 1.
  append(h, bytes({0xFF, 0xC0, 0, 17, 8, height >> 8, height & 255, width >> 8, width & 255, 3,
                   1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
  std::vector<uint8_t> dht;
  // In an id the high digit is the class, 0 for DC and 1 for AC, and the low digit is the table
  // number. The order here is the order expected in the file.
  const std::pair<int, JHUFF_TBL*> tables[] = {{0x00, c.dc_huff_tbl_ptrs[0]}, {0x10, c.ac_huff_tbl_ptrs[0]},
                                               {0x01, c.dc_huff_tbl_ptrs[1]}, {0x11, c.ac_huff_tbl_ptrs[1]}};
  for (auto [id, table] : tables) {
    dht.push_back(uint8_t(id));
    int symbols = 0;
    // bits[len] counts the codes of that length and bits[0] is unused, so the sum over 1 to 16 is
    // the number of huffval entries in use.
    for (int len = 1; len <= 16; ++len) {
      dht.push_back(table->bits[len]);
      symbols += table->bits[len];
    }
    dht.insert(dht.end(), table->huffval, table->huffval + symbols);
  }
  // The length field counts its own two bytes. With 12 symbols in each DC table and 162 in each AC
  // table it is 2 * 29 + 2 * 179 + 2 = 418, written as 01 A2.
  const size_t length = dht.size() + 2;
  append(h, bytes({0xFF, 0xC4, int(length >> 8), int(length & 255)}));
  append(h, dht);
  // The scan header gives Y the Huffman tables numbered 0 and both chroma components those
  // numbered 1. The final 0, 63, 0 covers all coefficients in one baseline scan.
  append(h, bytes({0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
  jpeg_destroy_compress(&c);
  return h;
}

TEST(JpegWriter, HeaderIsTheFixedSegmentsWithTheStandardTables) {
  for (auto [w, h] : std::initializer_list<std::pair<uint32_t, uint32_t>>{{17, 33}, {1, 1}, {300, 2}}) {
    const std::string out = encode(smoothPicture(w, h));
    const std::vector<uint8_t> header = expectedHeader(int(w), int(h));
    // Requires some coded data between the header and the two-byte end marker, and keeps the
    // slices below inside the string.
    ASSERT_GT(out.size(), header.size() + 2);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(header.size())), header)
        << w << " x " << h;
    // The first rows in natural order, as quality 75 gives them.
    std::vector<uint8_t> luma, chroma;
    for (int col = 0; col < 8; ++col) {
      // Table entries are stored in zig-zag order, so each column's position is looked up: column
      // 2 sits at position 5, which makes its luma entry out[12].
      const size_t k = static_cast<size_t>(std::find(kZigzag, kZigzag + 64, col) - kZigzag);
      luma.push_back(uint8_t(out[7 + k]));
      chroma.push_back(uint8_t(out[72 + k]));
    }
    EXPECT_EQ(luma, bytes({8, 6, 5, 8, 12, 20, 26, 31}));
    EXPECT_EQ(chroma, bytes({9, 9, 12, 24, 50, 50, 50, 50}));

    // In the coded data every FF is stuffed with 00: no restart or other marker.
    const std::string scan = out.substr(header.size(), out.size() - header.size() - 2);
    for (size_t i = 0; i < scan.size(); ++i) {
      if (uint8_t(scan[i]) == 0xFF) {
        ASSERT_LT(i + 1, scan.size());
        EXPECT_EQ(scan[++i], '\0') << "at " << i;
      }
    }
    EXPECT_EQ(out.substr(out.size() - 2), "\xFF\xD9");
  }
}

// Flat blocks have only DC coefficients, so the coded data can be worked out
// by hand from the standard tables.
TEST(JpegWriter, CodesFlatBlocksExactly) {
  struct Case {
    const char* name;
    Picture picture;
    std::vector<uint8_t> scan;
  };
  // A flat block's DC is 64 * (v - 128) / 8, then divided by the luma table's 8: black gives -1024
  // / 8 = -128. That value takes 8 bits, so its code is 111110, followed by 01111111 for -128 and
  // 1010 for end of block, and the scan begins F9 FE.
  const Case cases[] = {
      // Y DC -128 then three zero differences, chroma 128: 44 bits and
      // four 1-bits of padding.
      {"black", makePicture(16, 16, [](auto, auto) { return std::array<uint8_t, 4>{0, 0, 0, 255}; }),
       bytes({0xF9, 0xFE, 0x8A, 0x28, 0xA0, 0x0F})},
      // Alpha is dropped: transparent black codes as black.
      {"transparent", makePicture(16, 16, [](auto, auto) { return std::array<uint8_t, 4>{}; }),
       bytes({0xF9, 0xFE, 0x8A, 0x28, 0xA0, 0x0F})},
      // Left half black, right half white: DC differences -128, +255, -255,
      // +255; the second one's extra bits are FF, stuffed with 00.
      {"halves", makePicture(16, 16, [](uint32_t x, auto) {
         // The change falls on a block boundary, so each block stays flat. White has DC 127, which
         // makes the step from black 127 + 128 = 255.
         const uint8_t v = x < 8 ? 0 : 255;
         return std::array<uint8_t, 4>{v, v, v, 255};
       }),
       bytes({0xF9, 0xFE, 0xBE, 0xFF, 0x00, 0xAF, 0x80, 0x2B, 0xEF, 0xFA, 0x00})},
  };
  for (const Case& c : cases) {
    const std::string out = encode(c.picture);
    const size_t headerSize = expectedHeader(16, 16).size();
    ASSERT_EQ(out.size(), headerSize + c.scan.size() + 2) << c.name;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(headerSize), out.end() - 2), c.scan) << c.name;
  }
}

// Works on the magnitude so that both signs behave alike: 2.5 becomes 3 and -2.5 becomes -3, where
// floor(v + 0.5) alone would give -2.
int roundHalfAway(double v) { return int(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5)); }

// The quantised coefficients libjpeg reads back equal a direct double-precision
// DCT of the converted, 2 x 2 averaged, edge-replicated picture: DC exactly,
// AC within one step (the DCT's arithmetic is our own choice).
TEST(JpegWriter, CoefficientsMatchADirectDct) {
  const std::vector<uint8_t> tables = expectedHeader(1, 1);  // DQT entries in zig-zag order
  // The corners of the colour cube reach both ends of the chroma sums.
  const Picture corners = makePicture(16, 16, [](uint32_t x, uint32_t y) {
    // The three low bits of i switch red, green and blue on and off, so the diagonals run through
    // all eight corners.
    const uint32_t i = (x + y) % 8;
    return std::array<uint8_t, 4>{uint8_t(i & 1 ? 255 : 0), uint8_t(i & 2 ? 255 : 0),
                                  uint8_t(i & 4 ? 255 : 0), 255};
  });
  for (const Picture& p : {randomPicture(17, 33, 1), randomPicture(40, 24, 2), randomPicture(1, 1, 3), corners}) {
    const uint32_t w = p.width, h = p.height;
    const Decoded d = decode(encode(p), true);
    ASSERT_EQ(d.coefficients.size(), 3u);

    // Per-pixel Y, Cb, Cr over whole 16 x 16 units, the edge repeated.
    const uint32_t W = (w + 15) / 16 * 16, H = (h + 15) / 16 * 16;
    std::vector<int> plane[3];
    for (auto& pl : plane) pl.resize(size_t{W} * H);
    for (uint32_t y = 0; y < H; ++y) {
      for (uint32_t x = 0; x < W; ++x) {
        const uint8_t* px = &p.rgba[(size_t{std::min(y, h - 1)} * w + std::min(x, w - 1)) * 4];
        const int64_t r = px[0], g = px[1], b = px[2];
        // The 8421376 in each sum is 128 * 65536 plus 32768 for rounding. Pure blue gives Cb 32768
        // * 255 + 8421376 = 16777216, which would shift to 256, so the upper clamp is needed.
        auto chroma = [](int64_t sum) { return sum < 0 ? 0 : sum >= 16777216 ? 255 : int(sum >> 16); };
        // The weights add up to 65536, so white gives exactly 255 and Y needs no clamp.
        plane[0][y * W + x] = int((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
        plane[1][y * W + x] = chroma(-11056 * r - 21712 * g + 32768 * b + 8421376);
        plane[2][y * W + x] = chroma(32768 * r - 27440 * g - 5328 * b + 8421376);
      }
    }
    for (size_t ci = 0; ci < 3; ++ci) {
      const uint8_t* table = tables.data() + (ci == 0 ? 7 : 72);
      // Chroma planes are kept at full size and averaged on reading, so one chroma block spans 16
      // x 16 pixels and there are half as many blocks each way.
      const size_t scale = ci == 0 ? 1 : 2;
      const auto& blocks = d.coefficients[ci];
      ASSERT_EQ(blocks.size(), H / 8 / scale);
      for (size_t by = 0; by < blocks.size(); ++by) {
        ASSERT_EQ(blocks[by].size(), W / 8 / scale);
        for (size_t bx = 0; bx < blocks[by].size(); ++bx) {
          double s[8][8];
          for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
              const size_t px = (bx * 8 + static_cast<size_t>(x)) * scale, py = (by * 8 + static_cast<size_t>(y)) * scale;
              const auto& pl = plane[ci];
              // Adding 2 rounds the average to nearest with halves going up: four samples that sum
              // to 6 give 8 / 4 = 2.
              const int v = scale == 1 ? pl[py * W + px]
                                       : (pl[py * W + px] + pl[py * W + px + 1] +
                                          pl[(py + 1) * W + px] + pl[(py + 1) * W + px + 1] + 2) / 4;
              s[y][x] = v - 128;
            }
          }
          for (int k = 0; k < 64; ++k) {
            // k is a zig-zag position, matching the table, while the decoded blocks are in natural
            // order. Position 2 maps to natural index 8, which is v = 1, u = 0.
            const int v = kZigzag[k] / 8, u = kZigzag[k] % 8;
            double f = 0;
            for (int y = 0; y < 8; ++y) {
              for (int x = 0; x < 8; ++x) {
                f += s[y][x] * std::cos((2 * x + 1) * u * std::numbers::pi / 16) * std::cos((2 * y + 1) * v * std::numbers::pi / 16);
              }
            }
            f *= (u == 0 ? 1 / std::numbers::sqrt2 : 1.0) * (v == 0 ? 1 / std::numbers::sqrt2 : 1.0) / 4;
            // 1 / sqrt2 has no exact double, so the general formula could land just beside a tie.
            // A luma sum of 32 gives 32 / 8 = 4 and 4 / 8 = 0.5, which has to round to 1.
            if (k == 0) {  // exactly, so that halves are halves
              f = 0;
              for (const auto& row : s) {
                for (double sample : row) f += sample;
              }
              f /= 8;
            }
            const int expected = roundHalfAway(f / table[k]);
            const int got = blocks[by][bx][static_cast<size_t>(kZigzag[k])];
            if (k == 0) {
              EXPECT_EQ(got, expected) << "component " << ci << " block " << bx << "," << by;
            } else {
              EXPECT_LE(std::abs(got - expected), 1) << "component " << ci << " block " << bx
                                                     << "," << by << " coefficient " << k;
            }
          }
        }
      }
    }
  }
}

// Peak signal-to-noise ratio in decibels over red, green and blue, with alpha left out. Equal
// pictures would give infinity, so 99 is returned instead. The 30 dB asked for below allows a mean
// squared error of about 65, or roughly 8 levels per sample.
double psnr(const Picture& p, const std::vector<uint8_t>& rgb) {
  double sum = 0;
  for (size_t i = 0; i < size_t{p.width} * p.height; ++i) {
    for (size_t c = 0; c < 3; ++c) {
      const double d = double(p.rgba[i * 4 + c]) - rgb[i * 3 + c];
      sum += d * d;
    }
  }
  const double mse = sum / (3.0 * p.width * p.height);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(JpegWriter, DecodesBackCloseToThePicture) {
  const Picture grey = makePicture(40, 30, [](uint32_t x, uint32_t y) {
    // The largest value is 60 + 3 * 39 + 2 * 29 = 235, so the cast does not wrap.
    const uint8_t v = uint8_t(60 + 3 * x + 2 * y);
    return std::array<uint8_t, 4>{v, v, v, 255};
  });
  for (const Picture& p : {smoothPicture(1, 1), smoothPicture(17, 33), smoothPicture(320, 200), grey}) {
    const std::string out = encode(p);
    const Decoded d = decode(out, false);
    EXPECT_EQ(d.width, int(p.width));
    EXPECT_EQ(d.height, int(p.height));
    EXPECT_EQ(d.components, 3);
    EXPECT_GE(psnr(p, d.rgb), 30.0) << p.width << " x " << p.height;
    EXPECT_EQ(encode(p), out) << "same picture, same bytes";
  }
}

TEST(JpegWriter, RefusesSidesOf65536BeforeWritingAnything) {
  // The frame header stores each side in 16 bits, so 65535 is the largest that fits.
  for (auto [w, h] : std::initializer_list<std::pair<uint32_t, uint32_t>>{{65536, 1}, {1, 65536}}) {
    int calls = 0;
    Error e = writeJpeg(makePicture(w, h, [](auto, auto) { return std::array<uint8_t, 4>{}; }),
                        [&](std::string_view) {
                          ++calls;
                          return Error();
                        });
    EXPECT_EQ(e.text(), "jpeg: image is too large to encode");
    EXPECT_EQ(calls, 0);
  }
  // One pixel less is written, past what libjpeg itself accepts.
  const std::string out = encode(makePicture(65535, 1, [](auto, auto) {
    return std::array<uint8_t, 4>{9, 9, 9, 255};
  }));
  // libjpeg's own limit is 65500, so this output is checked by its bytes and not through decode().
  EXPECT_EQ(out.substr(0, 4), "\xFF\xD8\xFF\xDB");
  // The frame header starts at 136: 2 bytes of start marker, 2 of DQT marker and the 132-byte
  // segment. The length 9 is spelled out because the literal contains zero bytes.
  EXPECT_EQ(out.substr(136, 9), std::string("\xFF\xC0\x00\x11\x08\x00\x01\xFF\xFF", 9));
}

TEST(JpegWriter, StopsAtTheFirstSinkError) {
  // Noise compresses badly, so the output is long enough to reach a second piece.
  const Picture p = randomPicture(200, 200, 7);
  int calls = 0;
  Error e = writeJpeg(p, [&](std::string_view chunk) {
    EXPECT_LE(chunk.size(), 4096u);
    // The first piece is accepted and the second refused. A count that stays at 2 shows that the
    // sink is not called again, and the error has to come back with its text unchanged.
    return ++calls == 2 ? Error::io("write out.jpg: no space left on device") : Error();
  });
  EXPECT_EQ(e.text(), "write out.jpg: no space left on device");
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace sw::image
