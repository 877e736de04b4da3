#include "image/png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace sw::image {
namespace {

// straightAlpha[A][P]: premultiplied byte P under alpha A turned back to
// straight alpha. 16842495 = 257 * 65535; P * 16842495 fits 32 bits.
constexpr std::array<std::array<uint8_t, 256>, 256> makeStraightAlpha() {
  std::array<std::array<uint8_t, 256>, 256> t{};
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t p = 0; p < 256; ++p) {
      if (a == 0) {
        t[a][p] = 0;
      } else if (a == 255) {
        t[a][p] = static_cast<uint8_t>(p);
      } else {
        t[a][p] = static_cast<uint8_t>(p * 16842495u / (a * 257u) / 256u);
      }
    }
  }
  return t;
}
constexpr auto straightAlpha = makeStraightAlpha();

bool isOpaque(const Picture& picture) {
  const uint8_t* p = picture.rgba.data();
  const size_t n = picture.rgba.size();
  for (size_t i = 3; i < n; i += 4) {
    if (p[i] != 255) return false;
  }
  return true;
}

// One picture row in PNG pixel bytes: RGB, or RGBA with straight alpha.
void convertRow(const uint8_t* src, uint32_t width, bool rgba, uint8_t* out) {
  if (!rgba) {
    for (uint32_t x = 0; x < width; ++x, src += 4, out += 3) {
      out[0] = src[0];
      out[1] = src[1];
      out[2] = src[2];
    }
    return;
  }
  for (uint32_t x = 0; x < width; ++x, src += 4, out += 4) {
    const auto& t = straightAlpha[src[3]];
    out[0] = t[src[0]];
    out[1] = t[src[1]];
    out[2] = t[src[2]];
    out[3] = src[3];
  }
}

// Cost of a filtered byte: its distance from zero as a signed byte.
inline uint32_t cost(uint8_t b) { return b < 128 ? b : 256u - b; }

// Fills out[0, n) with filter(i) and returns the sum of the costs, stopping
// once the sum reaches `limit` (the candidate can then no longer win). The
// fixed-size inner loop lets the compiler vectorise it.
template <class Filter>
uint64_t filterScored(uint8_t* out, size_t n, uint64_t limit, Filter filter) {
  constexpr size_t kBlock = 64;
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint8_t block[kBlock];  // local, so the loop needs no aliasing checks
    uint32_t part = 0;
    for (size_t k = 0; k < kBlock; ++k) {
      block[k] = filter(i + k);
      part += cost(block[k]);
    }
    std::memcpy(out + i, block, kBlock);
    sum += part;
    if (sum >= limit) return sum;
  }
  for (; i < n; ++i) {
    const uint8_t b = filter(i);
    out[i] = b;
    sum += cost(b);
  }
  return sum;
}

uint64_t scoreNone(const uint8_t* row, size_t n, uint64_t limit) {
  constexpr size_t kBlock = 64;
  uint64_t sum = 0;
  size_t i = 0;
  for (; i + kBlock <= n; i += kBlock) {
    uint32_t part = 0;
    for (size_t k = 0; k < kBlock; ++k) part += cost(row[i + k]);
    sum += part;
    if (sum >= limit) return sum;
  }
  for (; i < n; ++i) sum += cost(row[i]);
  return sum;
}

inline uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

enum FilterType : uint8_t { kNone = 0, kSub = 1, kUp = 2, kAverage = 3, kPaeth = 4 };

// Chooses the filter of one row and writes the type byte and the filtered
// bytes to `out`. `cur` and `prev` are preceded by `bpp` zero bytes so that
// the pixel left of the first one reads as zero; `scratch` holds n bytes.
// Candidates are tried in the order Up, Paeth, None, Sub, Average; a later
// one wins only with a strictly lower score. Each is filtered into whichever
// of out's row and `scratch` does not hold the best so far.
void filterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* scratch,
               uint8_t* out) {
  uint8_t* const row = out + 1;
  // The pixel to the left, for i < bpp the zero padding before the row.
  const uint8_t* const curLeft = cur - bpp;
  const uint8_t* const prevLeft = prev - bpp;
  const uint8_t* best = row;
  uint8_t* trial = scratch;
  uint8_t bestType = kUp;
  uint64_t bestScore = filterScored(row, n, UINT64_MAX, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - prev[i]);
  });
  auto consider = [&](uint8_t type, uint64_t score, const uint8_t* candidate) {
    if (score >= bestScore) return;
    bestScore = score;
    bestType = type;
    best = candidate;
    if (candidate == trial) trial = candidate == row ? scratch : row;
  };
  consider(kPaeth, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - paeth(curLeft[i], prev[i], prevLeft[i]));
  }), trial);
  consider(kNone, scoreNone(cur, n, bestScore), cur);
  consider(kSub, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - curLeft[i]);
  }), trial);
  consider(kAverage, filterScored(trial, n, bestScore, [&](size_t i) {
    return static_cast<uint8_t>(cur[i] - ((curLeft[i] + prev[i]) >> 1));
  }), trial);
  out[0] = bestType;
  if (best != row) std::memcpy(row, best, n);
}

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Frames `data` as one chunk (length, type, data, CRC-32 over type and data)
// in `buffer` and passes it on.
Error writeChunk(const ByteSink& sink, const char type[4], const uint8_t* data, size_t size,
                 std::vector<uint8_t>& buffer) {
  buffer.resize(size + 12);
  put32(buffer.data(), static_cast<uint32_t>(size));
  std::memcpy(buffer.data() + 4, type, 4);
  if (size > 0) std::memcpy(buffer.data() + 8, data, size);
  put32(buffer.data() + 8 + size, libdeflate_crc32(0, buffer.data() + 4, size + 4));
  return sink(std::string_view(reinterpret_cast<const char*>(buffer.data()), buffer.size()));
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

Error writePng(const Picture& picture, const ByteSink& sink) {
  const bool rgba = !isOpaque(picture);
  const size_t bpp = rgba ? 4 : 3;
  const size_t rowBytes = size_t{picture.width} * bpp;
  const size_t stride = rowBytes + 1;

  // The filtered image, compressed in one call: one deflate pass over the
  // whole picture is much faster than feeding a streaming compressor rows.
  const size_t filteredSize = stride * picture.height;
  auto filtered = std::make_unique_for_overwrite<uint8_t[]>(filteredSize);
  {
    std::vector<uint8_t> rows(2 * bpp + 3 * rowBytes, 0);
    uint8_t* prev = rows.data() + bpp;
    uint8_t* cur = prev + bpp + rowBytes;
    uint8_t* scratch = cur + rowBytes;
    const size_t srcStride = size_t{picture.width} * 4;
    for (uint32_t y = 0; y < picture.height; ++y) {
      convertRow(picture.rgba.data() + y * srcStride, picture.width, rgba, cur);
      filterRow(cur, prev, rowBytes, bpp, scratch, filtered.get() + y * stride);
      std::swap(prev, cur);
    }
  }

  std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(6));
  if (!compressor) return Error::fail("png: out of memory");
  const size_t zlibBound = libdeflate_zlib_compress_bound(compressor.get(), filteredSize);
  auto zlib = std::make_unique_for_overwrite<uint8_t[]>(zlibBound);
  const size_t zlibSize = libdeflate_zlib_compress(compressor.get(), filtered.get(), filteredSize,
                                                   zlib.get(), zlibBound);
  if (zlibSize == 0) return Error::fail("png: compression failed");
  filtered.reset();

  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (Error e = sink(std::string_view(reinterpret_cast<const char*>(kSignature), 8))) return e;

  std::vector<uint8_t> buffer;
  uint8_t ihdr[13] = {};
  put32(ihdr, picture.width);
  put32(ihdr + 4, picture.height);
  ihdr[8] = 8;               // bit depth
  ihdr[9] = rgba ? 6 : 2;    // colour type; compression, filter, interlace stay 0
  if (Error e = writeChunk(sink, "IHDR", ihdr, sizeof ihdr, buffer)) return e;

  // Where the stream is cut into IDAT chunks carries no meaning.
  constexpr size_t kIdatSize = 32768;
  for (size_t at = 0; at < zlibSize; at += kIdatSize) {
    const size_t n = std::min(kIdatSize, zlibSize - at);
    if (Error e = writeChunk(sink, "IDAT", zlib.get() + at, n, buffer)) return e;
  }
  return writeChunk(sink, "IEND", nullptr, 0, buffer);
}

}  // namespace sw::image
