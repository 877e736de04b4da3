#include "image/png_filter.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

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

}  // namespace

void filterRows(const uint8_t* pixels, uint32_t width, uint32_t count, bool rgba, bool top,
                std::vector<uint8_t>& scratch, uint8_t* out) {
  const size_t pixelStride = size_t{width} * 4;
  const size_t bpp = rgba ? 4 : 3, n = size_t{width} * bpp;
  // The row above, the row, and a scratch row; the first two are preceded by
  // bpp zero bytes, the pixel left of the first one, which stay zero.
  if (scratch.size() != 2 * bpp + 3 * n) scratch.assign(2 * bpp + 3 * n, 0);
  uint8_t* prev = scratch.data() + bpp;
  uint8_t* cur = prev + n + bpp;
  uint8_t* const trial = cur + n;
  if (top) {
    std::memset(prev, 0, n);
  } else {
    convertRow(pixels, width, rgba, prev);
  }
  for (uint32_t y = 0; y < count; ++y) {
    convertRow(pixels + size_t{y + 1} * pixelStride, width, rgba, cur);
    filterRow(cur, prev, n, bpp, trial, out + size_t{y} * (n + 1));
    std::swap(prev, cur);
  }
}

}  // namespace sw::image
