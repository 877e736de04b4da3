#include "image/jpeg_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define SEALWICK_JPEG_AVX2 1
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

// Multipliers that undo the DCT's scaling and divide by the quantiser, laid
// out like the DCT's output, which is transposed: (u, v) at u * 8 + v.
struct Quantiser {
  std::array<float, 64> scale{};
  float dcDivisor = 1;  // the DC is an exact sum, so divide exactly to keep its halves
};

constexpr Quantiser makeQuantiser(const std::array<uint8_t, 64>& table) {
  Quantiser q;
  q.dcDivisor = static_cast<float>(table[0] * 8);
  for (int v = 0; v < 8; ++v) {  // vertical frequency
    for (int u = 0; u < 8; ++u) {  // horizontal frequency
      q.scale[u * 8 + v] = static_cast<float>(1.0 / (table[v * 8 + u] * kAanScale[u] * kAanScale[v] * 8.0));
    }
  }
  return q;
}

constexpr Quantiser kLumaQuantiser = makeQuantiser(kLuminanceQuant);
constexpr Quantiser kChromaQuantiser = makeQuantiser(kChrominanceQuant);

// The Arai-Agui-Nakajima 8-point DCT of d[0..7], for a float or for a vector
// of floats that carries several transforms side by side. Every step is one
// rounded float operation in a fixed order, so all kinds give the same bits.
template <class V>
[[gnu::always_inline]] inline void aanDct(V* d) {
  const V t0 = d[0] + d[7], t7 = d[0] - d[7];
  const V t1 = d[1] + d[6], t6 = d[1] - d[6];
  const V t2 = d[2] + d[5], t5 = d[2] - d[5];
  const V t3 = d[3] + d[4], t4 = d[3] - d[4];

  const V e10 = t0 + t3, e13 = t0 - t3;
  const V e11 = t1 + t2, e12 = t1 - t2;
  d[0] = e10 + e11;
  d[4] = e10 - e11;
  const V z1 = (e12 + e13) * 0.707106781f;
  d[2] = e13 + z1;
  d[6] = e13 - z1;

  const V o10 = t4 + t5, o11 = t5 + t6, o12 = t6 + t7;
  const V z5 = (o10 - o12) * 0.382683433f;
  const V z2 = o10 * 0.541196100f + z5;
  const V z4 = o12 * 1.306562965f + z5;
  const V z3 = o11 * 0.707106781f;
  const V z11 = t7 + z3, z13 = t7 - z3;
  d[5] = z13 + z2;
  d[3] = z13 - z2;
  d[1] = z11 + z4;
  d[7] = z11 - z4;
}

// Where the k-th zig-zag coefficient sits in the DCT's transposed output.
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

// Quantised coefficients, transposed, into zig-zag order; the DC from the
// exact sum `dc`.
template <class Int>
inline void toZigzag(const Int* transposed, float dc, const Quantiser& q, int16_t* zz) {
  // Unrolled, the table's entries become constant offsets.
#pragma GCC unroll 63
  for (int k = 1; k < 64; ++k) zz[k] = static_cast<int16_t>(transposed[kZigzagTransposed[k]]);
  zz[0] = static_cast<int16_t>(roundHalfAway(dc / q.dcDivisor));
}

#if defined(__SSE2__) || defined(_M_X64)
// One row of a block: eight floats in two vectors.
struct Row8 {
  __m128 lo, hi;
};
inline Row8 operator+(Row8 a, Row8 b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
inline Row8 operator-(Row8 a, Row8 b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
inline Row8 operator*(Row8 a, float k) {
  const __m128 f = _mm_set1_ps(k);
  return {_mm_mul_ps(a.lo, f), _mm_mul_ps(a.hi, f)};
}

// Eight samples, level-shifted, as floats.
inline Row8 loadSamples(const uint8_t* p) {
  __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  v = _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(128));
  // Each 16-bit value into the top half of a 32-bit lane, shifted down with its sign.
  return {_mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16)),
          _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16))};
}

// roundHalfAway on four lanes.
inline __m128i roundHalfAway4(__m128 v) {
  const __m128i r = _mm_cvttps_epi32(v);
  const __m128 frac = _mm_sub_ps(v, _mm_cvtepi32_ps(r));
  // The comparisons give -1 where they hold.
  const __m128i up = _mm_castps_si128(_mm_cmpge_ps(frac, _mm_set1_ps(0.5f)));
  const __m128i down = _mm_castps_si128(_mm_cmple_ps(frac, _mm_set1_ps(-0.5f)));
  return _mm_add_epi32(_mm_sub_epi32(r, up), down);
}

// Forward DCT and quantisation of an 8 x 8 block of samples `stride` bytes
// apart, out in zig-zag order. Rows are vectors, so each pass transforms all
// eight columns at once.
inline void dctQuantise(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz) {
  Row8 d[8];
  for (int r = 0; r < 8; ++r) d[r] = loadSamples(samples + r * stride);
  aanDct(d);
  // Transposed as four 4 x 4 quarters, the two off the diagonal swapped.
  _MM_TRANSPOSE4_PS(d[0].lo, d[1].lo, d[2].lo, d[3].lo);
  _MM_TRANSPOSE4_PS(d[0].hi, d[1].hi, d[2].hi, d[3].hi);
  _MM_TRANSPOSE4_PS(d[4].lo, d[5].lo, d[6].lo, d[7].lo);
  _MM_TRANSPOSE4_PS(d[4].hi, d[5].hi, d[6].hi, d[7].hi);
  for (int i = 0; i < 4; ++i) std::swap(d[i].hi, d[4 + i].lo);
  aanDct(d);
  alignas(16) int16_t transposed[64];
  for (int u = 0; u < 8; ++u) {
    const __m128i lo = roundHalfAway4(_mm_mul_ps(d[u].lo, _mm_loadu_ps(&q.scale[u * 8])));
    const __m128i hi = roundHalfAway4(_mm_mul_ps(d[u].hi, _mm_loadu_ps(&q.scale[u * 8 + 4])));
    _mm_store_si128(reinterpret_cast<__m128i*>(transposed + u * 8), _mm_packs_epi32(lo, hi));
  }
  toZigzag(transposed, _mm_cvtss_f32(d[0].lo), q, zz);
}

#if SEALWICK_JPEG_AVX2
// dctQuantise with one row of the block to a 256-bit vector: the same float
// operations in the same order, so the same coefficients.
[[gnu::target("avx2")]] void dctQuantiseAvx2(const uint8_t* samples, size_t stride, const Quantiser& q,
                                             int16_t* zz) {
  __m256 d[8];
  for (int r = 0; r < 8; ++r) {
    const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + r * stride));
    d[r] = _mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_cvtepu8_epi32(v), _mm256_set1_epi32(128)));
  }
  aanDct(d);
  // Pairs of rows interleaved, then quadruples, then the 128-bit halves swapped over.
  __m256 pairs[8], quads[8];
  for (int i = 0; i < 4; ++i) {
    pairs[2 * i] = _mm256_unpacklo_ps(d[2 * i], d[2 * i + 1]);
    pairs[2 * i + 1] = _mm256_unpackhi_ps(d[2 * i], d[2 * i + 1]);
  }
  for (int h = 0; h < 2; ++h) {  // rows 0-3, rows 4-7
    const __m256* p = pairs + 4 * h;
    quads[4 * h] = _mm256_shuffle_ps(p[0], p[2], 0x44);
    quads[4 * h + 1] = _mm256_shuffle_ps(p[0], p[2], 0xEE);
    quads[4 * h + 2] = _mm256_shuffle_ps(p[1], p[3], 0x44);
    quads[4 * h + 3] = _mm256_shuffle_ps(p[1], p[3], 0xEE);
  }
  for (int i = 0; i < 4; ++i) {
    d[i] = _mm256_permute2f128_ps(quads[i], quads[4 + i], 0x20);
    d[4 + i] = _mm256_permute2f128_ps(quads[i], quads[4 + i], 0x31);
  }
  aanDct(d);
  alignas(32) int32_t rounded[64];
  for (int u = 0; u < 8; ++u) {
    const __m256 v = _mm256_mul_ps(d[u], _mm256_loadu_ps(&q.scale[u * 8]));
    const __m256i r = _mm256_cvttps_epi32(v);
    const __m256 frac = _mm256_sub_ps(v, _mm256_cvtepi32_ps(r));
    const __m256i up = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(0.5f), _CMP_GE_OQ));
    const __m256i down = _mm256_castps_si256(_mm256_cmp_ps(frac, _mm256_set1_ps(-0.5f), _CMP_LE_OQ));
    _mm256_store_si256(reinterpret_cast<__m256i*>(rounded + u * 8),
                       _mm256_add_epi32(_mm256_sub_epi32(r, up), down));
  }
  toZigzag(rounded, _mm256_cvtss_f32(d[0]), q, zz);
}
#endif

// Bit k set for each non-zero coefficient.
inline uint64_t nonZeroBits(const int16_t* zz) {
  const __m128i zero = _mm_setzero_si128();
  uint64_t bits = 0;
  for (int g = 0; g < 4; ++g) {
    const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * g)), zero);
    const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(zz + 16 * g + 8)), zero);
    const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    bits |= uint64_t{~zeros & 0xFFFF} << (16 * g);
  }
  return bits;
}
#else
inline void dctQuantise(const uint8_t* samples, size_t stride, const Quantiser& q, int16_t* zz) {
  float d[64], t[64];
  for (int r = 0; r < 8; ++r) {
    for (int c = 0; c < 8; ++c) d[r * 8 + c] = static_cast<float>(samples[r * stride + c] - 128);
  }
  // Down the columns, transposed, down the columns again.
  for (int c = 0; c < 8; ++c) {
    float p[8];
    for (int r = 0; r < 8; ++r) p[r] = d[r * 8 + c];
    aanDct(p);
    for (int r = 0; r < 8; ++r) t[c * 8 + r] = p[r];
  }
  for (int c = 0; c < 8; ++c) {
    float p[8];
    for (int r = 0; r < 8; ++r) p[r] = t[r * 8 + c];
    aanDct(p);
    for (int r = 0; r < 8; ++r) d[r * 8 + c] = p[r];
  }
  int16_t transposed[64];
  for (int i = 0; i < 64; ++i) transposed[i] = static_cast<int16_t>(roundHalfAway(d[i] * q.scale[i]));
  toZigzag(transposed, d[0], q, zz);
}

// Bit k set for each non-zero coefficient: flags as bytes, then each group of
// eight bytes (read little-endian) gathered into eight bits by one
// multiplication.
inline uint64_t nonZeroBits(const int16_t* zz) {
  uint8_t flags[64];
  for (int k = 0; k < 64; ++k) flags[k] = zz[k] != 0;
  uint64_t bits = 0;
  for (int g = 0; g < 8; ++g) {
    uint64_t w;
    std::memcpy(&w, flags + 8 * g, 8);
    bits |= ((w * 0x0102040810204080u) >> 56) << (8 * g);
  }
  return bits;
}
#endif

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

  // Appends the low `n` bits of `bits` (n <= 32). The accumulator holds
  // 64 - free_ bits at its bottom; once full, it goes out as eight bytes.
  void put(uint32_t bits, int n) {
    if (n < free_) {
      acc_ = (acc_ << n) | bits;
      free_ -= n;
      return;
    }
    const int spill = n - free_;  // bits that wait for the next word
    acc_ = (acc_ << free_) | (uint64_t{bits} >> spill);
    emit64();
    acc_ = bits;  // the bits above `spill` leave at the top before the next emit64
    free_ = 64 - spill;
  }

  // Fills the last byte with 1-bits and writes out what is left.
  void finishBits() {
    const int pad = (64 - free_) % 8 == 0 ? 0 : 8 - (64 - free_) % 8;
    put((1u << pad) - 1, pad);
    for (int count = 64 - free_; count >= 8;) {
      count -= 8;
      stuffByte(static_cast<uint8_t>(acc_ >> count));
    }
    free_ = 64;
  }

  void flush() {
    if (used_ > 0 && !error_.failed()) {
      error_ = sink_(std::string_view(reinterpret_cast<const char*>(buf_), used_));
    }
    used_ = 0;
  }

 private:
  static constexpr size_t kSize = 4096;

  void emit64() {
    if (used_ + 16 > kSize) flush();
    // No FF byte: ~acc_ has no zero byte.
    const uint64_t x = ~acc_;
    if (((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) == 0) {
      const uint64_t bigEndian = std::endian::native == std::endian::little ? __builtin_bswap64(acc_) : acc_;
      std::memcpy(buf_ + used_, &bigEndian, 8);
      used_ += 8;
      return;
    }
    for (int s = 56; s >= 0; s -= 8) {
      const uint8_t b = static_cast<uint8_t>(acc_ >> s);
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
  int free_ = 64;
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

  uint64_t nonZero = nonZeroBits(zz) & ~uint64_t{1};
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

// Integer colour conversion of 16 pixels (RGBA, alpha ignored):
//   Y  = (19595 R + 38470 G + 7471 B + 32768) >> 16
//   Cb = clamp(-11056 R - 21712 G + 32768 B + 8421376) >> 16
//   Cr = clamp(32768 R - 27440 G - 5328 B + 8421376) >> 16
// 8421376 = 257 * 32768. For 8-bit input the Cb and Cr sums lie in
// 0 .. 2^24, so the clamp to 255 only has to bring 2^24 itself down by one.
#if defined(__SSE2__) || defined(_M_X64)
inline void convert16(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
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
  __m128i ys[4], cbs[4], crs[4];
  for (int q = 0; q < 4; ++q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + 16 * q));
    const __m128i rb = _mm_and_si128(v, lowBytes);
    const __m128i ga = _mm_and_si128(_mm_srli_epi32(v, 8), lowBytes);
    const __m128i g = _mm_and_si128(ga, _mm_set1_epi32(0xFFFF));
    // 38470 G = (38470 - 65536) G + (G << 16)
    __m128i t = _mm_add_epi32(_mm_madd_epi16(rb, yRb), _mm_madd_epi16(ga, yG));
    ys[q] = _mm_add_epi32(_mm_srai_epi32(_mm_add_epi32(t, half), 16), g);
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
  pack(ys, yOut);
  pack(cbs, cbOut);
  pack(crs, crOut);
}

// Averages 2 x 2 samples of two rows into one, `width` (a multiple of 16)
// samples in.
inline void downsample(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
  for (size_t x = 0; x < width; x += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // Each 16-bit lane adds its two bytes.
    const __m128i sa = _mm_add_epi16(_mm_and_si128(va, lowBytes), _mm_srli_epi16(va, 8));
    const __m128i sb = _mm_add_epi16(_mm_and_si128(vb, lowBytes), _mm_srli_epi16(vb, 8));
    const __m128i avg = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(sa, sb), two), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x / 2), _mm_packus_epi16(avg, avg));
  }
}
#else
inline void convert16(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut, uint8_t* crOut) {
  for (int i = 0; i < 16; ++i) {
    const int32_t r = px[4 * i], g = px[4 * i + 1], b = px[4 * i + 2];
    yOut[i] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
    const int32_t u = -11056 * r - 21712 * g + 32768 * b + 8421376;
    const int32_t v = 32768 * r - 27440 * g - 5328 * b + 8421376;
    cbOut[i] = static_cast<uint8_t>((u - (u >> 24)) >> 16);
    crOut[i] = static_cast<uint8_t>((v - (v >> 24)) >> 16);
  }
}

inline void downsample(const uint8_t* a, const uint8_t* b, size_t width, uint8_t* out) {
  for (size_t j = 0; j < width / 2; ++j) {
    out[j] = static_cast<uint8_t>((a[2 * j] + a[2 * j + 1] + b[2 * j] + b[2 * j + 1] + 2) >> 2);
  }
}
#endif

#if SEALWICK_JPEG_AVX2
// Sixteen 32-bit values, each at most 255, as bytes. The packs work within
// 128-bit halves; the 64-bit swap puts the values back in order.
[[gnu::target("avx2")]] inline void packAvx2(const __m256i* w, uint8_t* out) {
  const __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(w[0], w[1]), 0xD8);
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
}

// convert16 with eight pixels to a 256-bit vector.
[[gnu::target("avx2")]] inline void convert16Avx2(const uint8_t* px, uint8_t* yOut, uint8_t* cbOut,
                                                  uint8_t* crOut) {
  const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF), low16 = _mm256_set1_epi32(0xFFFF);
  const __m256i yRb = _mm256_set1_epi32((7471 << 16) | 19595);
  const __m256i yG = _mm256_set1_epi32((38470 - 65536) & 0xFFFF);
  const __m256i cbRb = _mm256_set1_epi32((-32768 << 16) | (-11056 & 0xFFFF));
  const __m256i cbG = _mm256_set1_epi32(-21712 & 0xFFFF);
  const __m256i crRb = _mm256_set1_epi32((-5328 << 16) | (-32768 & 0xFFFF));
  const __m256i crG = _mm256_set1_epi32(-27440 & 0xFFFF);
  const __m256i half = _mm256_set1_epi32(32768);
  const __m256i chromaBias = _mm256_set1_epi32(8421376);
  __m256i ys[2], cbs[2], crs[2];
  for (int h = 0; h < 2; ++h) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 32 * h));
    const __m256i rb = _mm256_and_si256(v, lowBytes);
    const __m256i ga = _mm256_and_si256(_mm256_srli_epi32(v, 8), lowBytes);
    const __m256i g = _mm256_and_si256(ga, low16);
    __m256i t = _mm256_add_epi32(_mm256_madd_epi16(rb, yRb), _mm256_madd_epi16(ga, yG));
    ys[h] = _mm256_add_epi32(_mm256_srai_epi32(_mm256_add_epi32(t, half), 16), g);
    t = _mm256_add_epi32(_mm256_madd_epi16(rb, cbRb), _mm256_madd_epi16(ga, cbG));
    t = _mm256_add_epi32(_mm256_add_epi32(t, chromaBias), _mm256_andnot_si256(low16, rb));
    cbs[h] = _mm256_srli_epi32(_mm256_sub_epi32(t, _mm256_srli_epi32(t, 24)), 16);
    t = _mm256_add_epi32(_mm256_madd_epi16(rb, crRb), _mm256_madd_epi16(ga, crG));
    t = _mm256_add_epi32(_mm256_add_epi32(t, chromaBias), _mm256_slli_epi32(rb, 16));
    crs[h] = _mm256_srli_epi32(_mm256_sub_epi32(t, _mm256_srli_epi32(t, 24)), 16);
  }
  packAvx2(ys, yOut);
  packAvx2(cbs, cbOut);
  packAvx2(crs, crOut);
}
#endif

// Converts one row of `width` pixels, the last one repeated up to the next
// multiple of 16.
template <void (*convert)(const uint8_t*, uint8_t*, uint8_t*, uint8_t*)>
[[gnu::always_inline]] inline void convertRowWith(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb,
                                                  uint8_t* cr) {
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) convert(px + size_t{x} * 4, y + x, cb + x, cr + x);
  if (x < width) {
    uint8_t edge[64];
    const uint32_t inside = width - x;
    std::memcpy(edge, px + size_t{x} * 4, inside * 4);
    for (uint32_t i = inside; i < 16; ++i) std::memcpy(edge + 4 * i, edge + 4 * (inside - 1), 4);
    convert(edge, y + x, cb + x, cr + x);
  }
}

void convertRow(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb, uint8_t* cr) {
  convertRowWith<convert16>(px, width, y, cb, cr);
}

#if SEALWICK_JPEG_AVX2
[[gnu::target("avx2")]] void convertRowAvx2(const uint8_t* px, uint32_t width, uint8_t* y, uint8_t* cb,
                                            uint8_t* cr) {
  convertRowWith<convert16Avx2>(px, width, y, cb, cr);
}
#endif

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

Error writeJpeg(uint32_t width, uint32_t height, const RowSource& rows, const ByteSink& sink) {
  if (width >= 65536 || height >= 65536) return Error::fail("jpeg: image is too large to encode");

  BitWriter out(sink);
  writeHeader(width, height, out);

  // One band of 16 rows at a time as planes: Y and the full chroma rows,
  // then the chroma averaged over 2 x 2, all as wide as the whole units.
  const size_t planeWidth = (size_t{width} + 15) / 16 * 16, halfWidth = planeWidth / 2;
  // Every byte is written before it is read, so the planes are not cleared first.
  const auto planes = std::make_unique_for_overwrite<uint8_t[]>(planeWidth * 16 * 3 + halfWidth * 8 * 2);
  uint8_t* const ys = planes.get();
  uint8_t* const cbs = ys + planeWidth * 16;
  uint8_t* const crs = cbs + planeWidth * 16;
  uint8_t* const cbHalf = crs + planeWidth * 16;
  uint8_t* const crHalf = cbHalf + halfWidth * 8;
  int dcY = 0, dcCb = 0, dcCr = 0;
  alignas(16) int16_t coef[64];
  auto dct = dctQuantise;
  auto convert = convertRow;
#if SEALWICK_JPEG_AVX2
  if (__builtin_cpu_supports("avx2")) {
    dct = dctQuantiseAvx2;
    convert = convertRowAvx2;
  }
#endif

  for (uint32_t top = 0; top < height && !out.failed(); top += 16) {
    const uint32_t count = std::min(16u, height - top);
    const Result<const uint8_t*> band = rows(count);
    if (!band) return band.error();
    for (uint32_t r = 0; r < 16; ++r) {  // the last row repeated past the bottom
      const size_t offset = r * planeWidth;
      convert(*band + size_t{std::min(r, count - 1)} * width * 4, width, ys + offset, cbs + offset,
              crs + offset);
    }
    for (size_t r = 0; r < 8; ++r) {
      downsample(cbs + 2 * r * planeWidth, cbs + (2 * r + 1) * planeWidth, planeWidth, cbHalf + r * halfWidth);
      downsample(crs + 2 * r * planeWidth, crs + (2 * r + 1) * planeWidth, planeWidth, crHalf + r * halfWidth);
    }
    for (size_t x = 0; x < planeWidth; x += 16) {
      for (size_t b = 0; b < 4; ++b) {
        dct(ys + (b / 2) * 8 * planeWidth + x + (b % 2) * 8, planeWidth, kLumaQuantiser, coef);
        encodeBlock(coef, dcY, kLuminanceDcCodes, kLuminanceAcCodes, out);
      }
      dct(cbHalf + x / 2, halfWidth, kChromaQuantiser, coef);
      encodeBlock(coef, dcCb, kChrominanceDcCodes, kChrominanceAcCodes, out);
      dct(crHalf + x / 2, halfWidth, kChromaQuantiser, coef);
      encodeBlock(coef, dcCr, kChrominanceDcCodes, kChrominanceAcCodes, out);
    }
  }

  out.finishBits();
  static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};
  out.raw(kEoi, 2);
  out.flush();
  return out.takeError();
}

Error writeJpeg(const Picture& picture, const ByteSink& sink) {
  const size_t stride = size_t{picture.width} * 4;
  size_t next = 0;
  return writeJpeg(
      picture.width, picture.height,
      [&](uint32_t count) -> Result<const uint8_t*> {
        const uint8_t* rows = picture.rgba.data() + next * stride;
        next += count;
        return rows;
      },
      sink);
}

}  // namespace sw::image
