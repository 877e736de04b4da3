// RC4, the stream cipher of the standard security handler's revisions 2 to 4.
// Written here because OpenSSL keeps it only in its legacy provider.
#pragma once

#include <string>
#include <string_view>

namespace sw::pdf {

// `data` enciphered (or deciphered: the two are the same) under `key`, which
// must hold 1 to 256 bytes.
std::string rc4(std::string_view key, std::string_view data);

}  // namespace sw::pdf
