#include "pdf/rc4.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <utility>

namespace sw::pdf {

std::string rc4(std::string_view key, std::string_view data) {
  assert(!key.empty() && key.size() <= 256);
  std::array<uint8_t, 256> s;
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i);
  uint8_t j = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    j = static_cast<uint8_t>(j + s[i] + static_cast<uint8_t>(key[i % key.size()]));
    std::swap(s[i], s[j]);
  }

  std::string out(data.size(), '\0');
  uint8_t a = 0, b = 0;
  for (size_t n = 0; n < data.size(); ++n) {
    a = static_cast<uint8_t>(a + 1);
    b = static_cast<uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    uint8_t k = s[static_cast<uint8_t>(s[a] + s[b])];
    out[n] = static_cast<char>(static_cast<uint8_t>(data[n]) ^ k);
  }
  return out;
}

}  // namespace sw::pdf
