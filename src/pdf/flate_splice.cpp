#include "pdf/flate_splice.h"

#include <zlib.h>

#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "base/deflate.h"
#include "pdf/pool.h"

namespace sw::pdf {
namespace {

// Deflate data is a string of bits, each byte filled from its lowest bit
// (RFC 1951 3.1.1): this appends bits in that order.
class BitWriter {
 public:
  explicit BitWriter(size_t reserve) { out_.reserve(reserve); }

  // The low `count` bits of `bits`, count at most 32.
  void put(uint32_t bits, int count) {
    acc_ |= uint64_t{bits} << n_;
    n_ += count;
    for (; n_ >= 8; n_ -= 8, acc_ >>= 8) out_ += static_cast<char>(acc_ & 0xFF);
  }

  // Bits [from, to) of `src`. Whole bytes are shifted in one pass: the old
  // blocks are nearly all of the output.
  void copy(std::string_view src, uint64_t from, uint64_t to) {
    auto bit = [&](uint64_t i) { return static_cast<uint32_t>(src[i / 8] >> (i % 8)) & 1; };
    for (; from < to && from % 8 != 0; ++from) put(bit(from), 1);
    const size_t whole = static_cast<size_t>((to - from) / 8);
    const auto* p = reinterpret_cast<const unsigned char*>(src.data() + from / 8);
    if (n_ == 0) {
      out_.append(reinterpret_cast<const char*>(p), whole);
    } else {
      const size_t at = out_.size();
      out_.resize(at + whole);
      char* dst = out_.data() + at;
      uint64_t carry = acc_;
      size_t i = 0;
      if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes at a time: loaded little-endian, a word's bits are in
        // stream order.
        for (; whole - i >= 8; i += 8) {
          uint64_t word;
          std::memcpy(&word, p + i, 8);
          const uint64_t shifted = carry | word << n_;
          std::memcpy(dst + i, &shifted, 8);
          carry = word >> (64 - n_);
        }
      }
      for (; i < whole; ++i) {
        dst[i] = static_cast<char>(carry | uint64_t{p[i]} << n_);
        carry = p[i] >> (8 - n_);
      }
      acc_ = carry;
    }
    for (from += uint64_t{whole} * 8; from < to; ++from) put(bit(from), 1);
  }

  void alignToByte() {
    if (n_ != 0) put(0, 8 - n_);
  }

  // The bits of the unfinished byte, for another writer to put first: the
  // output then goes on at the next whole byte.
  std::pair<int, uint32_t> handOver() {
    const std::pair<int, uint32_t> pending{n_, static_cast<uint32_t>(acc_)};
    acc_ = 0;
    n_ = 0;
    return pending;
  }
  std::string& bytes() { return out_; }

 private:
  std::string out_;
  uint64_t acc_ = 0;  // bits not yet in a whole byte
  int n_ = 0;
};

// Huffman codes are sent from their highest bit (RFC 1951 3.1.1).
uint32_t reversed(uint32_t code, int length) {
  uint32_t r = 0;
  for (int i = 0; i < length; ++i, code >>= 1) r = (r << 1) | (code & 1);
  return r;
}

// A block of fixed codes (RFC 1951 3.2.6) holding `bytes` as literals, not
// the last. The leading bytes are a few operators without repeats, which no
// match would shorten.
void putLiterals(BitWriter& w, std::string_view bytes) {
  w.put(0b010, 3);  // not final; type 1, fixed codes
  for (unsigned char c : bytes) {
    if (c < 144) w.put(reversed(0x30 + c, 8), 8);
    else w.put(reversed(0x190 + (c - 144u), 9), 9);
  }
  w.put(0, 7);  // end of block: code 256 is seven zero bits
}

// Block [start, end) of `old` (bit positions), no longer the last; returns
// whether it has a code table of its own. A stored block's data begins on a
// byte boundary, so its padding is made anew for where the header falls in
// the output; other blocks are bits in any place.
bool carryBlock(BitWriter& w, std::string_view old, uint64_t start, uint64_t end) {
  auto bit = [&](uint64_t i) { return (static_cast<unsigned char>(old[i / 8]) >> (i % 8)) & 1u; };
  const unsigned type = bit(start + 1) | bit(start + 2) << 1;
  w.put(0, 1);
  if (type != 0) {
    w.copy(old, start + 1, end);
    return type == 2;
  }
  w.put(0, 2);
  w.alignToByte();
  w.copy(old, (start + 3 + 7) / 8 * 8, end);
  return false;
}

// zlib's coders for one splice, kept from one to the next: setting them up
// costs more than a page's content takes to go through them.
struct Coders {
  RawInflater inflater;
  z_stream deflater{};
  // A small window and hash for the last block: it holds a few operators.
  bool deflating = deflateInit2(&deflater, 9, Z_DEFLATED, -9, 3, Z_DEFAULT_STRATEGY) == Z_OK;

  Coders() {
    if (!inflater.started() || !deflating) {
      if (deflating) deflateEnd(&deflater);
      throw std::bad_alloc();
    }
  }
  ~Coders() { deflateEnd(&deflater); }
  Coders(const Coders&) = delete;
  Coders& operator=(const Coders&) = delete;
};

Pool<Coders> coders;

// A final block of `suffix` after the bits written so far, compressed by
// zlib (which picks stored, fixed or its own codes by size) primed with the
// bits of the unfinished byte, and the output aligned.
bool putLast(BitWriter& w, z_stream& z, std::string_view suffix) {
  if (deflateReset(&z) != Z_OK) return false;
  const auto [count, bits] = w.handOver();
  if (deflatePrime(&z, count, static_cast<int>(bits)) != Z_OK) return false;
  std::string& out = w.bytes();
  const size_t at = out.size();
  out.resize(at + deflateBound(&z, static_cast<uLong>(suffix.size())) + 8);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(suffix.data()));
  z.avail_in = static_cast<uInt>(suffix.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
  z.avail_out = static_cast<uInt>(out.size() - at);
  const bool ok = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(out.size() - z.avail_out);
  return ok;
}

// Whether `old` begins with a zlib header (RFC 1950 2.2) of deflate data
// without a preset dictionary.
bool zlibHeader(std::string_view old) {
  if (old.size() < 2) return false;
  const unsigned cmf = static_cast<unsigned char>(old[0]), flg = static_cast<unsigned char>(old[1]);
  return (cmf & 0x0F) == 8 && cmf >> 4 <= 7 && (cmf << 8 | flg) % 31 == 0 && (flg & 0x20) == 0;
}

uint32_t adler(uint32_t sum, std::string_view bytes) {
  return libdeflate_adler32(sum, bytes.data(), bytes.size());
}

}  // namespace

std::optional<Spliced> spliceFlate(std::string_view old, std::string_view prefix,
                                   std::string_view suffix, uint64_t limit) {
  if (old.size() > UINT32_MAX || suffix.size() > UINT32_MAX / 2 || !zlibHeader(old)) return std::nullopt;
  // The deflate data is inflated raw and its Adler-32 worked out here:
  // libdeflate's is many times quicker than zlib's.
  const std::string_view deflated = old.substr(2);
  Pool<Coders>::Lease lease = coders.borrow();
  z_stream& z = lease->inflater.stream();
  if (inflateReset(&z) != Z_OK) return std::nullopt;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(deflated.data()));
  z.avail_in = static_cast<uInt>(deflated.size());

  BitWriter w(old.size() + prefix.size() + suffix.size() + 64);
  w.put(0x78, 8);  // deflate, 32 KiB window, default level
  w.put(0x9C, 8);
  if (!prefix.empty()) putLiterals(w, prefix);

  // Inflating with Z_BLOCK stops after each block and says how many bits of
  // the last byte read are not yet used: each stop is a block boundary, the
  // bit position of a block's end and of the next one's start.
  unsigned char scratch[1 << 16];
  uint64_t start = 16, startOut = 0, plain = 0;
  uint32_t sum = 1;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    const int rc = inflate(&z, Z_BLOCK);
    sum = adler(sum, std::string_view(reinterpret_cast<const char*>(scratch), sizeof scratch - z.avail_out));
    if (z.total_out > limit) return std::nullopt;
    if (rc == Z_STREAM_END) break;  // the last block was carried at the stop before
    if (rc != Z_OK) return std::nullopt;  // damaged or cut short
    if ((z.data_type & 128) == 0) continue;  // the scratch filled within a block
    const uint64_t at = 16 + uint64_t{z.total_in} * 8 - static_cast<unsigned>(z.data_type & 7);
    if (!carryBlock(w, old, start, at)) plain += z.total_out - startOut;
    start = at;
    startOut = z.total_out;
  }
  // Data kept uncompressed, or coded by the fixed table, is mostly data that
  // compresses better: carried over it would make the output larger than
  // compressing it all again.
  if (plain > z.total_out / 8) return std::nullopt;

  // The checksum after the deflate data, on the next whole byte.
  const size_t trailer = 2 + static_cast<size_t>(z.total_in);
  if (old.size() - trailer < 4) return std::nullopt;
  uint32_t stored = 0;
  for (size_t i = 0; i < 4; ++i) stored = stored << 8 | static_cast<unsigned char>(old[trailer + i]);
  if (stored != sum) return std::nullopt;

  uLong check = adler32_combine(adler(1, prefix), sum, static_cast<z_off_t>(z.total_out));
  check = adler32_combine(check, adler(1, suffix), static_cast<z_off_t>(suffix.size()));
  if (!putLast(w, lease->deflater, suffix)) return std::nullopt;
  for (int shift = 24; shift >= 0; shift -= 8) w.put(static_cast<uint32_t>(check >> shift) & 0xFF, 8);
  return Spliced{std::move(w.bytes()), z.total_out};
}

}  // namespace sw::pdf
