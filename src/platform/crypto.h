// The cryptographic primitives of the PDF security handler: digests, AES in
// CBC mode and random bytes, from OpenSSL's libcrypto on Linux and from the
// system's CNG (bcrypt) on Windows. Each fails (an internal Error naming the
// algorithm, for the caller to put in its layer) only when the library
// cannot serve (out of memory, or an algorithm switched off by the system's
// crypto policy).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sw::platform {

enum class Digest { MD5, SHA256, SHA384, SHA512 };

// The digest's usual name ("MD5", "SHA-256", ...), for messages.
const char* digestName(Digest d);

// The digest of the concatenated `parts`.
Result<std::string> digest(Digest d, std::initializer_list<std::string_view> parts);

// AES-CBC over whole 16-byte blocks without padding; `key` holds 16 or 32
// bytes (AES-128 or AES-256), `iv` 16 bytes, `data` a multiple of 16 bytes.
Result<std::string> aesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data);
Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data);

// `n` bytes from the system's cryptographically secure generator.
Result<std::string> randomBytes(size_t n);

}  // namespace sw::platform
