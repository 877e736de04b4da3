#include "image/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "image/jpeg_tables.h"

namespace sw::image {
namespace {

using namespace jpeg;

// Huffman codes by symbol, derived from a DHT table (JPEG Annex C).
struct HuffmanCodes {
  std::array<uint16_t, 256> code{};
  std::array<uint8_t, 256> length{};
};

constexpr HuffmanCodes makeCodes(const HuffmanSpec& table) {
  HuffmanCodes c;
  uint32_t code = 0;
  int k = 0;
  for (int len = 1; len <= 16; ++len) {
    for (int i = 0; i < table.counts[len - 1]; ++i, ++k) {
      c.code[table.symbols[k]] = static_cast<uint16_t>(code++);
      c.length[table.symbols[k]] = static_cast<uint8_t>(len);
    }
    code <<= 1;
  }
  return c;
}

constexpr HuffmanCodes kLuminanceDcCodes = makeCodes(kLuminanceDc);
constexpr HuffmanCodes kLuminanceAcCodes = makeCodes(kLuminanceAc);
constexpr HuffmanCodes kChrominanceDcCodes = makeCodes(kChrominanceDc);
constexpr HuffmanCodes kChrominanceAcCodes = makeCodes(kChrominanceAc);

// The forward DCT below leaves coefficient (u, v) scaled by
// 8 * s[u] * s[v], with s[0] = 1 and s[k] = cos(k * pi / 16) * sqrt(2).
constexpr double kAanScale[8] = {1.0,         1.387039845, 1.306562965, 1.175875602,
                                 1.0,         0.785694958, 0.541196100, 0.275899379};

// Multipliers that undo the DCT's scaling and divide by the quantiser, in
// zig-zag order.
struct Quantiser {
  std::array<float, 64> scale{};
  float dcDivisor = 1;  // the DC is an exact sum, so divide exactly to keep its halves
};

constexpr Quantiser makeQuantiser(const std::array<uint8_t, 64>& table) {
  Quantiser q;
  q.dcDivisor = static_cast<float>(table[0] * 8);
  for (int k = 0; k < 64; ++k) {
    const int v = zigzag[k] / 8, u = zigzag[k] % 8;  // vertical, horizontal frequency
    q.scale[k] = static_cast<float>(1.0 / (table[zigzag[k]] * kAanScale[u] * kAanScale[v] * 8.0));
  }
  return q;
}

constexpr Quantiser kLumaQuantiser = makeQuantiser(kLuminanceQuant);
constexpr Quantiser kChromaQuantiser = makeQuantiser(kChrominanceQuant);

// One pass of the Arai-Agui-Nakajima 8-point DCT down the columns of `d`,
// all eight columns at once so that the compiler can vectorise the lanes.
inline void dctColumns(float* d) {
  for (int c = 0; c < 8; ++c) {
    const float t0 = d[0 * 8 + c] + d[7 * 8 + c], t7 = d[0 * 8 + c] - d[7 * 8 + c];
    const float t1 = d[1 * 8 + c] + d[6 * 8 + c], t6 = d[1 * 8 + c] - d[6 * 8 + c];
    const float t2 = d[2 * 8 + c] + d[5 * 8 + c], t5 = d[2 * 8 + c] - d[5 * 8 + c];
    const float t3 = d[3 * 8 + c] + d[4 * 8 + c], t4 = d[3 * 8 + c] - d[4 * 8 + c];

    const float e10 = t0 + t3, e13 = t0 - t3;
    const float e11 = t1 + t2, e12 = t1 - t2;
    d[0 * 8 + c] = e10 + e11;
    d[4 * 8 + c] = e10 - e11;
    const float z1 = (e12 + e13) * 0.707106781f;
    d[2 * 8 + c] = e13 + z1;
    d[6 * 8 + c] = e13 - z1;

    const float o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
    const float z5 = (o10 - o12) * 0.382683433f;
    const float z2 = 0.541196100f * o10 + z5;
    const float z4 = 1.306562965f * o12 + z5;
    const float z3 = o11 * 0.707106781f;
    const float z11 = t7 + z3, z13 = t7 - z3;
    d[5 * 8 + c] = z13 + z2;
    d[3 * 8 + c] = z13 - z2;
    d[1 * 8 + c] = z11 + z4;
    d[7 * 8 + c] = z11 - z4;
  }
}

inline void transpose(const float* in, float* out) {
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) out[c * 8 + r] = in[r * 8 + c];
  }
}

// Where the k-th zig-zag coefficient sits in the DCT's output, which is
// transposed (horizontal frequency first).
constexpr std::array<uint8_t, 64> makeZigzagTransposed() {
  std::array<uint8_t, 64> z{};
  for (int k = 0; k < 64; ++k) z[k] = static_cast<uint8_t>((zigzag[k] % 8) * 8 + zigzag[k] / 8);
  return z;
}
constexpr std::array<uint8_t, 64> kZigzagTransposed = makeZigzagTransposed();

// Rounds to the nearest integer, halves away from zero.
inline int roundHalfAway(float v) {
  const int r = static_cast<int>(v);  // toward zero
  const float frac = v - static_cast<float>(r);
  return r + (frac >= 0.5f) - (frac <= -0.5f);
}

// Forward DCT and quantisation of level-shifted samples, out in zig-zag order.
inline void dctQuantise(float* block, const Quantiser& q, int16_t* out) {
  float t[64];
  dctColumns(block);
  transpose(block, t);
  dctColumns(t);
  for (int k = 0; k < 64; ++k) {
    out[k] = static_cast<int16_t>(roundHalfAway(t[kZigzagTransposed[k]] * q.scale[k]));
  }
  out[0] = static_cast<int16_t>(roundHalfAway(t[0] / q.dcDivisor));
}


// Entropy-coded output: bits collected MSB first, FF bytes stuffed with 00,
// passed to the sink in 4,096-byte portions. The first sink error is kept and
// everything after it is dropped.
class BitWriter {
 public:
  explicit BitWriter(const ByteSink& sink) : sink_(sink) {}

  bool failed() const { return error_.failed(); }
  Error takeError() { return std::move(error_); }

  void raw(const uint8_t* data, size_t n) {
    while (n > 0) {
      const size_t k = std::min(n, kSize - used_);
      std::memcpy(buf_ + used_, data, k);
      used_ += k;
      data += k;
      n -= k;
      if (used_ == kSize) flush();
    }
  }

  // Appends the low `n` bits of `bits` (n <= 32).
  void put(uint32_t bits, int n) {
    acc_ = (acc_ << n) | bits;
    count_ += n;
    if (count_ >= 32) emit32();
  }

  // Fills the last byte with 1-bits and writes out what is left.
  void finishBits() {
    const int pad = (8 - count_ % 8) % 8;
    put((1u << pad) - 1, pad);
    while (count_ >= 8) {
      count_ -= 8;
      stuffByte(static_cast<uint8_t>(acc_ >> count_));
    }
  }

  void flush() {
    if (used_ > 0 && !error_.failed()) {
      error_ = sink_(std::string_view(reinterpret_cast<const char*>(buf_), used_));
    }
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = 4096;

  void emit32() {
    count_ -= 32;
    const uint32_t w = static_cast<uint32_t>(acc_ >> count_);
    if (used_ + 8 > kSize) flush();
    // No FF byte in w: ~w has no zero byte.
    const uint32_t x = ~w;
    if (((x - 0x01010101u) & ~x & 0x80808080u) == 0) {
      buf_[used_] = static_cast<uint8_t>(w >> 24);
      buf_[used_ + 1] = static_cast<uint8_t>(w >> 16);
      buf_[used_ + 2] = static_cast<uint8_t>(w >> 8);
      buf_[used_ + 3] = static_cast<uint8_t>(w);
      used_ += 4;
      return;
    }
    for (int s = 24; s >= 0; s -= 8) {
      const uint8_t b = static_cast<uint8_t>(w >> s);
      buf_[used_++] = b;
      if (b == 0xFF) buf_[used_++] = 0;
    }
  }

  void stuffByte(uint8_t b) {
    if (used_ + 2 > kSize) flush();
    buf_[used_++] = b;
    if (b == 0xFF) buf_[used_++] = 0;
  }

  const ByteSink& sink_;
  Error error_;
  uint64_t acc_ = 0;
  int count_ = 0;
  uint8_t buf_[kSize];
  size_t used_ = 0;
};

// Codes one block (coefficients in zig-zag order): the DC difference, then the AC run-lengths with ZRL for
// sixteen zeros and EOB after the last non-zero coefficient.
void encodeBlock(const int16_t* zz, int& previousDc, const HuffmanCodes& dc,
                 const HuffmanCodes& ac, BitWriter& out) {
  auto putValue = [&](const HuffmanCodes& codes, int symbolRun, int value) {
    const uint32_t magnitude = static_cast<uint32_t>(value < 0 ? -value : value);
    const int size = std::bit_width(magnitude);
    const int symbol = (symbolRun << 4) | size;
    const uint32_t extra = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    out.put((uint32_t{codes.code[symbol]} << size) | extra, codes.length[symbol] + size);
  };

  const int dcValue = zz[0];
  putValue(dc, 0, dcValue - previousDc);
  previousDc = dcValue;

  // Bit k set for each non-zero AC coefficient: flags as bytes, then each
  // group of eight bytes (read little-endian) gathered into eight bits by
  // one multiplication.
  uint8_t flags[64];
  for (int k = 0; k < 64; ++k) flags[k] = zz[k] != 0;
  uint64_t nonZero = 0;
  for (int g = 0; g < 8; ++g) {
    uint64_t w;
    std::memcpy(&w, flags + 8 * g, 8);
    nonZero |= ((w * 0x0102040810204080u) >> 56) << (8 * g);
  }
  nonZero &= ~uint64_t{1};
  int last = 0;
  while (nonZero != 0) {
    const int k = std::countr_zero(nonZero);
    nonZero &= nonZero - 1;
    int run = k - last - 1;
    for (; run >= 16; run -= 16) out.put(ac.code[0xF0], ac.length[0xF0]);
    putValue(ac, run, zz[k]);
    last = k;
  }
  if (last != 63) out.put(ac.code[0x00], ac.length[0x00]);
}

// Integer colour conversion of 16 pixels (RGBA, alpha ignored); Y goes out
// level-shifted for the DCT, 8 samples to `yLeft` and 8 to `yRight`:
//   Y  = (19595 R + 38470 G + 7471 B + 32768) >> 16
//   Cb = clamp(-11056 R - 21712 G + 32768 B + 8421376) >> 16
//   Cr = clamp(32768 R - 27440 G - 5328 B + 8421376) >> 16
// 8421376 = 257 * 32768. For 8-bit input the Cb and Cr sums lie in
// 0 .. 2^24, so the clamp to 255 only has to bring 2^24 itself down by one.
#if defined(__SSE2__) || defined(_M_X64)
inline void convert16(const uint8_t* px, float* yLeft, float* yRight, uint8_t* cb, uint8_t* cr) {
  // Each 32-bit lane is one pixel. pmaddwd multiplies 16-bit pairs, so the
  // lanes are split into the pairs (R, B) and (G, A); coefficients beyond
  // the 16-bit range are written as c - 65536 plus a 16-bit shifted term.
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
  const __m128i yRb = _mm_set1_epi32((7471 << 16) | 19595);
  const __m128i yG = _mm_set1_epi32((38470 - 65536) & 0xFFFF);
  const __m128i cbRb = _mm_set1_epi32((-32768 << 16) | (-11056 & 0xFFFF));
  const __m128i cbG = _mm_set1_epi32(-21712 & 0xFFFF);
  const __m128i crRb = _mm_set1_epi32((-5328 << 16) | (-32768 & 0xFFFF));
  const __m128i crG = _mm_set1_epi32(-27440 & 0xFFFF);
  const __m128i half = _mm_set1_epi32(32768);
  const __m128i chromaBias = _mm_set1_epi32(8421376);
  const __m128i levelShift = _mm_set1_epi32(128);
  float* ys[4] = {yLeft, yLeft + 4, yRight, yRight + 4};
  __m128i cbs[4], crs[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16 * q));
    const __m128i rb = _mm_and_si128(v, lowBytes);
    const __m128i ga = _mm_and_si128(_mm_srli_epi32(v, 8), lowBytes);
    const __m128i g = _mm_and_si128(ga, _mm_set1_epi32(0xFFFF));
    // 38470 G = (38470 - 65536) G + (G << 16)
    __m128i t = _mm_add_epi32(_mm_madd_epi16(rb, yRb), _mm_madd_epi16(ga, yG));
    const __m128i y = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(t, half), 16), g);
    _mm_storeu_ps(ys[q], _mm_cvtepi32_ps(_mm_sub_epi32(y, levelShift)));
    // 32768 B = -32768 B + (B << 16)
    t = _mm_add_epi32(_mm_madd_epi16(rb, cbRb), _mm_madd_epi16(ga, cbG));
    t = _mm_add_epi32(_mm_add_epi32(t, chromaBias), _mm_andnot_si128(_mm_set1_epi32(0xFFFF), rb));
    cbs[q] = _mm_srli_epi32(_mm_sub_epi32(t, _mm_srli_epi32(t, 24)), 16);
    // 32768 R = -32768 R + (R << 16)
    t = _mm_add_epi32(_mm_madd_epi16(rb, crRb), _mm_madd_epi16(ga, crG));
    t = _mm_add_epi32(_mm_add_epi32(t, chromaBias), _mm_slli_epi32(rb, 16));
    crs[q] = _mm_srli_epi32(_mm_sub_epi32(t, _mm_srli_epi32(t, 24)), 16);
  }
  auto pack = [](const __m128i* w, uint8_t* out) {
    const __m128i lo = _mm_packs_epi32(w[0], w[1]), hi = _mm_packs_epi32(w[2], w[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(lo, hi));
  };
  pack(cbs, cb);
  pack(crs, cr);
}
#else
inline void convert16(const uint8_t* px, float* yLeft, float* yRight, uint8_t* cb, uint8_t* cr) {
  for (int i = 0; i < 16; ++i) {
    const int32_t r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2];
    const int32_t y = (19595 * r + 38470 * g + 7471 * b + 32768) >> 16;
    (i < 8 ? yLeft : yRight)[i % 8] = static_cast<float>(y - 128);
    const int32_t u = -11056 * r - 21712 * g + 32768 * b + 8421376;
    const int32_t v = 32768 * r - 27440 * g - 5328 * b + 8421376;
    cb[i] = static_cast<uint8_t>((u - (u >> 24)) >> 16);
    cr[i] = static_cast<uint8_t>((v - (v >> 24)) >> 16);
  }
}
#endif

// Averages 2 x 2 samples of two 16-sample rows into 8, level-shifted.
inline void downsample(const uint8_t* a, const uint8_t* b, float* out) {
  for (int j = 0; j < 8; ++j) {
    out[j] = static_cast<float>(((a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1] + 2) >> 2) - 128);
  }
}

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}

// SOI, one DQT with both tables, SOF0 (4:2:0), one DHT with the four tables,
// SOS.
void writeHeader(uint32_t width, uint32_t height, BitWriter& out) {
  uint8_t h[2 + 134 + 19 + 420 + 14];
  uint8_t* p = h;
  auto bytes = [&](std::initializer_list<uint8_t> list) {
    for (uint8_t b : list) *p++ = b;
  };
  bytes({0xFF, 0xD8});
  bytes({0xFF, 0xDB, 0x00, 132});
  for (int t = 0; t < 2; ++t) {
    const auto& table = t == 0 ? kLuminanceQuant : kChrominanceQuant;
    *p++ = static_cast<uint8_t>(t);
    for (int k = 0; k < 64; ++k) *p++ = table[zigzag[k]];
  }
  bytes({0xFF, 0xC0, 0x00, 17, 8});
  put16(p, height);
  put16(p + 2, width);
  p += 4;
  bytes({3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
  bytes({0xFF, 0xC4, 0x01, 0xA2});  // 2 + 4 * 17 + 12 + 162 + 12 + 162
  const std::pair<uint8_t, const HuffmanSpec*> tables[4] = {
      {0x00, &kLuminanceDc}, {0x10, &kLuminanceAc}, {0x01, &kChrominanceDc}, {0x11, &kChrominanceAc}};
  for (const auto& [id, table] : tables) {
    *p++ = id;
    for (uint8_t c : table->counts) *p++ = c;
    for (int i = 0; i < table->symbolCount; ++i) *p++ = table->symbols[i];
  }
  bytes({0xFF, 0xDA, 0x00, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});
  out.raw(h, static_cast<size_t>(p - h));
}

}  // namespace

Error writeJpeg(const Picture& picture, const ByteSink& sink) {
  const uint32_t width = picture.width, height = picture.height;
  if (width >= 65536 || height >= 65536) return Error::fail("jpeg: image is too large to encode");

  BitWriter out(sink);
  writeHeader(width, height, out);

  const size_t stride = size_t{width} * 4;
  int dcY = 0, dcCb = 0, dcCr = 0;
  uint8_t edge[16][64];  // right-edge rows, last pixel repeated
  uint8_t cbs[16][16], crs[16][16];
  float blocks[6][64];
  int16_t coef[64];

  for (uint32_t uy = 0; uy < height && !out.failed(); uy += 16) {
    const uint8_t* rows[16];
    for (uint32_t r = 0; r < 16; ++r) {
      rows[r] = picture.rgba.data() + std::min(uy + r, height - 1) * stride;
    }
    for (uint32_t ux = 0; ux < width; ux += 16) {
      // Sixteen pixels per row, the last column repeated past the right edge.
      const uint8_t* px[16];
      const uint32_t inside = std::min(16u, width - ux);
      for (int r = 0; r < 16; ++r) {
        px[r] = rows[r] + size_t{ux} * 4;
        if (inside < 16) {
          std::memcpy(edge[r], px[r], inside * 4);
          for (uint32_t i = inside; i < 16; ++i) std::memcpy(edge[r] + 4 * i, px[r] + 4 * (inside - 1), 4);
          px[r] = edge[r];
        }
      }
      for (int r = 0; r < 16; ++r) {
        const int row = (r % 8) * 8;
        convert16(px[r], blocks[(r / 8) * 2] + row, blocks[(r / 8) * 2 + 1] + row, cbs[r], crs[r]);
      }
      for (int r = 0; r < 8; ++r) {
        downsample(cbs[2 * r], cbs[2 * r + 1], blocks[4] + r * 8);
        downsample(crs[2 * r], crs[2 * r + 1], blocks[5] + r * 8);
      }

      for (int b = 0; b < 4; ++b) {
        dctQuantise(blocks[b], kLumaQuantiser, coef);
        encodeBlock(coef, dcY, kLuminanceDcCodes, kLuminanceAcCodes, out);
      }
      dctQuantise(blocks[4], kChromaQuantiser, coef);
      encodeBlock(coef, dcCb, kChrominanceDcCodes, kChrominanceAcCodes, out);
      dctQuantise(blocks[5], kChromaQuantiser, coef);
      encodeBlock(coef, dcCr, kChrominanceDcCodes, kChrominanceAcCodes, out);
    }
  }

  out.finishBits();
  static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};
  out.raw(kEoi, 2);
  out.flush();
  return out.takeError();
}

}  // namespace sw::image
