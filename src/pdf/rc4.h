// RC4, the stream cipher of the standard security handler's revisions 2 to 4.
// Written here because OpenSSL keeps it only in its legacy provider.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace sw::pdf {

// The key stream under `key`, which must hold 1 to 256 bytes, applied to
// data handed over in pieces, in order.
class Rc4 {
 public:
  explicit Rc4(std::string_view key);
  // The next piece enciphered (or deciphered: the two are the same).
  std::string apply(std::string_view data);

 private:
  std::array<uint8_t, 256> s_;
  uint8_t a_ = 0, b_ = 0;
};

// `data` enciphered (or deciphered) under `key` at once.
std::string rc4(std::string_view key, std::string_view data);

}  // namespace sw::pdf
