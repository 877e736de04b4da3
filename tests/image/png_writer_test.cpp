// PNG writer output read back with libpng and zlib: chunk layout, straight
// alpha, and the per-row filter choice.
#include "image/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pictures.h"

namespace sw::image {
namespace {

using test::makePicture;

// Premultiplied pixels (colour never above alpha), with alpha 0 and 255 among them.
Picture randomPicture(uint32_t w, uint32_t h, uint32_t seed, bool opaque) {
  std::mt19937 rng(seed);
  return makePicture(w, h, [&](uint32_t, uint32_t) {
    const uint32_t pick = rng() % 8;
    const uint8_t a = opaque || pick == 0 ? 255 : pick == 1 ? 0 : uint8_t(rng());
    return std::array<uint8_t, 4>{uint8_t(rng() % (a + 1)), uint8_t(rng() % (a + 1)),
                                  uint8_t(rng() % (a + 1)), a};
  });
}

// Limits with parts of `partBytes`.
Limits parts(uint64_t partBytes) {
  Limits limits;
  limits.pngPartBytes = partBytes;
  return limits;
}

std::string encode(const Picture& p, uint64_t partBytes = Limits{}.pngPartBytes) {
  std::string out;
  Error e = writePng(
      p,
      [&](std::string_view b) {
        out.append(b);
        return Error();
      },
      parts(partBytes));
  EXPECT_FALSE(e) << e.text();
  return out;
}

struct Chunk {
  std::string type;
  std::string data;
};

std::vector<Chunk> chunks(const std::string& png) {
  auto be32 = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  std::vector<Chunk> out;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t length = be32(at);
    out.push_back({png.substr(at + 4, 4), png.substr(at + 8, length)});
    at += 12 + length;
  }
  return out;
}

// The filtered rows: the IDAT data inflated.
std::string inflated(const std::string& png) {
  std::string zlib;
  for (const Chunk& c : chunks(png)) {
    if (c.type == "IDAT") zlib += c.data;
  }
  EXPECT_EQ(zlib.substr(0, 2), "\x78\x9C");
  std::string raw(1 << 20, '\0');
  uLongf size = static_cast<uLongf>(raw.size());
  uLong used = static_cast<uLong>(zlib.size());
  EXPECT_EQ(uncompress2(reinterpret_cast<Bytef*>(raw.data()), &size,
                        reinterpret_cast<const Bytef*>(zlib.data()), &used),
            Z_OK);
  EXPECT_EQ(used, zlib.size()) << "the stream ends where the IDAT data ends";
  raw.resize(size);
  return raw;
}

struct Read {
  int colourType = -1;
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // straight alpha, as stored
};

// libpng reads the file (checking every CRC) and hands back RGBA rows.
Read readWithLibpng(const std::string& png) {
  Read r;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    ADD_FAILURE() << image.message;
    return r;
  }
  image.format = PNG_FORMAT_RGBA;
  r.width = image.width;
  r.height = image.height;
  r.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, r.rgba.data(), 0, nullptr)) {
    ADD_FAILURE() << image.message;
  }
  r.colourType = uint8_t(png[25]);
  return r;
}

// Straight alpha as the file should hold it: (P * 16842495 / (A * 257)) / 256
// mod 256, with alpha 0 -> 0 and alpha 255 unchanged.
std::array<uint8_t, 4> straight(const uint8_t* px) {
  const uint32_t a = px[3];
  std::array<uint8_t, 4> out{0, 0, 0, uint8_t(a)};
  for (size_t c = 0; c < 3; ++c) {
    out[c] = a == 0 ? 0 : a == 255 ? px[c] : uint8_t(px[c] * 16842495u / (a * 257) / 256);
  }
  return out;
}

TEST(PngWriter, ReadsBackPixelExact) {
  struct Case {
    Picture picture;
    int colourType;
  };
  const Case cases[] = {
      {randomPicture(67, 45, 1, true), 2},
      {randomPicture(67, 45, 2, false), 6},
      {randomPicture(1, 1, 3, true), 2},
      {randomPicture(1, 1, 4, false), 6},
      // Incompressible enough to need several IDAT chunks.
      {randomPicture(300, 200, 5, false), 6},
      // One pixel short of opaque is enough for RGBA.
      {makePicture(5, 3, [](uint32_t x, uint32_t y) {
         return std::array<uint8_t, 4>{10, 20, 30, uint8_t(x == 4 && y == 2 ? 254 : 255)};
       }), 6},
  };
  for (const Case& c : cases) {
    const Picture& p = c.picture;
    const std::string out = encode(p);
    ASSERT_EQ(out.substr(0, 8), "\x89PNG\r\n\x1A\n");
    std::vector<std::string> types;
    for (const Chunk& ch : chunks(out)) types.push_back(ch.type);
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types.front(), "IHDR");
    EXPECT_EQ(types.back(), "IEND");
    EXPECT_TRUE(std::all_of(types.begin() + 1, types.end() - 1,
                            [](const std::string& t) { return t == "IDAT"; }));
    const std::string ihdrTail = {char(8), char(c.colourType), 0, 0, 0};  // depth, colour, no interlace
    EXPECT_EQ(chunks(out)[0].data.substr(8), ihdrTail);

    const Read r = readWithLibpng(out);
    EXPECT_EQ(r.colourType, c.colourType);
    ASSERT_EQ(r.width, p.width);
    ASSERT_EQ(r.height, p.height);
    for (size_t i = 0; i < size_t{p.width} * p.height; ++i) {
      const std::array<uint8_t, 4> want = straight(&p.rgba[i * 4]);
      ASSERT_TRUE(std::equal(want.begin(), want.end(), r.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4)))
          << "pixel " << i << " of " << p.width << " x " << p.height;
    }
    EXPECT_EQ(encode(p), out) << "same picture, same bytes";
  }
  EXPECT_GT(chunks(encode(cases[4].picture)).size(), 4u);
}

TEST(PngWriter, TurnsWorkedPixelsBackToStraightAlpha) {
  // working pixel -> pixel in the file
  const std::array<uint8_t, 4> worked[][2] = {
      {{128, 0, 0, 128}, {255, 0, 0, 128}},       // transparent under the marker box
      {{128, 128, 128, 128}, {255, 255, 255, 128}},  // straight white at half alpha
      {{192, 63, 63, 192}, {255, 83, 83, 192}},   // the same under the box
      {{100, 50, 25, 128}, {199, 99, 49, 128}},   // straight (200, 100, 50, 128) loses a bit
      {{0, 0, 0, 0}, {0, 0, 0, 0}},
      {{7, 8, 9, 255}, {7, 8, 9, 255}},
  };
  const Picture p = makePicture(std::size(worked), 1, [&](uint32_t x, auto) { return worked[x][0]; });
  const Read r = readWithLibpng(encode(p));
  ASSERT_EQ(r.rgba.size(), std::size(worked) * 4);
  for (size_t i = 0; i < std::size(worked); ++i) {
    EXPECT_TRUE(std::equal(worked[i][1].begin(), worked[i][1].end(), r.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4)))
        << "pixel " << i;
  }
}

// The filter rule written out directly: candidates Up, Paeth, None, Sub,
// Average; a later one wins only with a strictly lower sum of
// (b < 128 ? b : 256 - b).
std::string referenceFilter(const std::vector<uint8_t>& cur, const std::vector<uint8_t>& prev,
                            size_t bpp) {
  const int order[5] = {2, 4, 0, 1, 3};
  std::string best;
  long bestScore = -1;
  for (int type : order) {
    std::string f(1, char(type));
    long score = 0;
    for (size_t i = 0; i < cur.size(); ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int predictor = 0;
      switch (type) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
      }
      const uint8_t v = uint8_t(cur[i] - predictor);
      f += char(v);
      score += v < 128 ? v : 256 - v;
    }
    if (bestScore < 0 || score < bestScore) {
      best = f;
      bestScore = score;
    }
  }
  return best;
}

TEST(PngWriter, ChoosesEachRowsFilterByTheScoringRule) {
  // Rows made to favour each candidate and to tie: the zero first row ties
  // Up with None, a ramp under a ramp ties Paeth with Sub.
  std::vector<int> seen(5);
  for (size_t bpp : {size_t{3}, size_t{4}}) {
    const uint32_t w = 150, h = 14;
    std::mt19937 rng(11);
    std::vector<std::vector<uint8_t>> rows(h, std::vector<uint8_t>(w * bpp));
    for (uint32_t y = 1; y < h; ++y) {
      auto& row = rows[y];
      const auto& above = rows[y - 1];
      for (size_t i = 0; i < row.size(); ++i) {
        const uint8_t left = i >= bpp ? row[i - bpp] : 0;
        switch (y % 7) {
          case 1: row[i] = uint8_t(rng()); break;                        // noise
          case 2: row[i] = above[i]; break;                              // Up
          case 3: row[i] = uint8_t(i / bpp); break;                      // Sub
          case 4: row[i] = uint8_t(above[i] + 5); break;                 // Paeth = Sub
          case 5: row[i] = uint8_t((above[i] + left) / 2 + rng() % 2); break;  // Average
          case 6: row[i] = uint8_t(rng() % 8 == 0); break;               // None
          case 0: row[i] = uint8_t(rng() % 256 / 64 + above[i]); break;
        }
      }
      if (bpp == 4) {
        for (size_t x = 0; x < w; ++x) row[x * 4 + 3] = 255;
      }
    }
    // With four bytes a pixel the first row is transparent black, (0, 0, 0, 0)
    // both ways, which makes the file RGBA.
    const Picture p = makePicture(w, h, [&](uint32_t x, uint32_t y) {
      const uint8_t* s = &rows[y][x * bpp];
      return std::array<uint8_t, 4>{s[0], s[1], s[2], bpp == 3 ? uint8_t(255) : s[3]};
    });

    const std::string raw = inflated(encode(p));
    const size_t stride = 1 + w * bpp;
    ASSERT_EQ(raw.size(), h * stride);
    std::vector<uint8_t> above(w * bpp, 0);
    for (uint32_t y = 0; y < h; ++y) {
      const std::string want = referenceFilter(rows[y], above, bpp);
      EXPECT_EQ(raw.substr(y * stride, stride), want)
          << "row " << y << " bpp " << bpp << ": filter " << int(raw[y * stride]) << ", expected "
          << int(want[0]);
      ++seen[uint8_t(want[0])];
      above = rows[y];
    }
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0) << "every filter type is exercised";
}

// The rows are deflated in parts, each on its own, on several threads, and
// the parts joined into one zlib stream. Wherever the parts are cut, libpng
// reads the pixels back exactly, the stream is one valid zlib stream, and the
// filtered rows inside are those of one part. Noise makes stored blocks,
// smooth pictures Huffman-coded ones, flat ones a few short blocks.
TEST(PngWriter, JoinsPartsIntoOneStream) {
  const struct {
    const char* name;
    Picture (*make)(uint32_t w, uint32_t h, bool opaque);
  } contents[] = {
      {"noise", [](uint32_t w, uint32_t h, bool opaque) { return randomPicture(w, h, w * h, opaque); }},
      {"smooth", [](uint32_t w, uint32_t h, bool opaque) {
         return makePicture(w, h, [&](uint32_t x, uint32_t y) {
           const uint8_t a = opaque ? 255 : uint8_t(128 + (x + y) % 128);
           return std::array<uint8_t, 4>{uint8_t(x * a / w), uint8_t(y * a / h), uint8_t(a / 2), a};
         });
       }},
      {"flat", [](uint32_t w, uint32_t h, bool opaque) {
         return makePicture(w, h, [&](uint32_t, uint32_t) {
           return std::array<uint8_t, 4>{10, 20, 30, uint8_t(opaque ? 255 : 200)};
         });
       }},
  };
  const std::array<uint32_t, 2> sizes[] = {{50, 1}, {50, 2}, {50, 3}, {50, 37}, {1, 64}};
  for (const auto& content : contents) {
    for (bool opaque : {true, false}) {
      for (const auto& [w, h] : sizes) {
        const Picture p = content.make(w, h, opaque);
        const std::string whole = inflated(encode(p));
        const size_t stride = size_t{w} * (opaque ? 3 : 4) + 1;
        for (size_t rowsPerPart : {size_t{1}, size_t{2}, size_t{5}}) {
          const std::string out = encode(p, rowsPerPart * stride);
          const std::string what = std::string(content.name) + (opaque ? " RGB " : " RGBA ") +
                                   std::to_string(w) + " x " + std::to_string(h) + ", " +
                                   std::to_string(rowsPerPart) + " rows a part";
          EXPECT_EQ(inflated(out), whole) << what;
          const Read r = readWithLibpng(out);
          ASSERT_EQ(r.rgba.size(), p.rgba.size()) << what;
          for (size_t i = 0; i < size_t{w} * h; ++i) {
            const std::array<uint8_t, 4> want = straight(&p.rgba[i * 4]);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), r.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4)))
                << what << ": pixel " << i;
          }
          EXPECT_EQ(encode(p, rowsPerPart * stride), out) << what << ": same picture, same bytes";
        }
      }
    }
  }
}

// A picture of one and a half parts at the size writePng picks.
TEST(PngWriter, WritesALargePictureInSeveralParts) {
  const uint32_t w = 1024, h = static_cast<uint32_t>(Limits{}.pngPartBytes / (w * 4 + 1) * 3 / 2);
  const Picture p = randomPicture(w, h, 7, false);
  const Read r = readWithLibpng(encode(p));
  ASSERT_EQ(r.rgba.size(), p.rgba.size());
  for (size_t i = 0; i < size_t{p.width} * p.height; ++i) {
    const std::array<uint8_t, 4> want = straight(&p.rgba[i * 4]);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), r.rgba.begin() + static_cast<std::ptrdiff_t>(i * 4))) << "pixel " << i;
  }
}

TEST(PngWriter, StopsAtTheFirstSinkError) {
  // One part, then many parts still being deflated on other threads when
  // the sink fails: the error comes back and nothing more is written.
  const Picture p = randomPicture(300, 200, 6, false);
  for (uint64_t partBytes : {Limits{}.pngPartBytes, uint64_t{1}}) {
    for (int failAt : {3, 8}) {
      int calls = 0;
      Error e = writePng(
          p,
          [&](std::string_view) {
            return ++calls == failAt ? Error::io("write out.png: no space left on device")
                                     : Error();
          },
          parts(partBytes));
      EXPECT_EQ(e.text(), "write out.png: no space left on device");
      EXPECT_EQ(calls, failAt);
    }
  }
}

TEST(PngWriter, StopsAtTheFirstRowReaderFailure) {
  // Parts of one row each, so that other parts are in flight when the rows
  // fail: the failure comes back (or the exception goes on), the rows are
  // not asked for again, and no IEND follows.
  const Picture p = randomPicture(300, 40, 8, false);
  const size_t stride = size_t{p.width} * 4;
  for (bool throws : {false, true}) {
    for (int failAt : {1, 2, 17, 40}) {
      int calls = 0;
      size_t next = 0;
      const RowReader rows = [&](uint8_t* out, uint32_t count) {
        if (++calls == failAt) {
          if (throws) throw std::runtime_error("rows gone");
          return Error::damaged("png: damaged row");
        }
        std::memcpy(out, p.rgba.data() + next, count * stride);
        next += count * stride;
        return Error();
      };
      std::string out;
      const ByteSink sink = [&](std::string_view b) {
        out.append(b);
        return Error();
      };
      const std::string what =
          (throws ? "throws at call " : "fails at call ") + std::to_string(failAt);
      if (throws) {
        EXPECT_THROW((void)writePng(p.width, p.height, false, rows, sink, parts(1)),
                     std::runtime_error)
            << what;
      } else {
        EXPECT_EQ(writePng(p.width, p.height, false, rows, sink, parts(1)).text(),
                  "png: damaged row")
            << what;
      }
      EXPECT_EQ(calls, failAt) << what;
      EXPECT_EQ(out.find("IEND"), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace sw::image
