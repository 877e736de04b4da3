// The JPEG writer's output of entropy-coded bits.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/byte_sink.h"
#include "base/error.h"

namespace sw::image::jpeg {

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

}  // namespace sw::image::jpeg
