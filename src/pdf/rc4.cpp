/*
 * Shuffles the 256 byte values by the key, then XORs data with bytes drawn from that table, which
 * changes with each byte.
 */
#include "pdf/rc4.h"

#include <cassert>
#include <utility>

namespace sw::pdf {

Rc4::Rc4(std::string_view key) {
  assert(!key.empty() && key.size() <= 256);
  for (size_t i = 0; i < s_.size(); ++i) s_[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < s_.size(); ++i) {
    // A short key repeats; the sum wraps at 256, as 200 + 100 gives 44.
    j = static_cast<uint8_t>(j + s_[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(s_[i], s_[j]);
  }
}

std::string Rc4::apply(std::string_view data) {
  std::string out(data.size(), '\0');
  for (size_t n = 0; n < data.size(); ++n) {
    a_ = static_cast<uint8_t>(a_ + 1);
    b_ = static_cast<uint8_t>(b_ + s_[a_]);
    std::swap(s_[a_], s_[b_]);
    // Looked up after the swap, since the index may hit a swapped entry.
    const uint8_t k = s_[static_cast<uint8_t>(s_[a_] + s_[b_])];
    out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ k);
  }
  return out;
}

// A fresh state per call restarts the key stream.
std::string rc4(std::string_view key, std::string_view data) { return Rc4(key).apply(data); }

}  // namespace sw::pdf
