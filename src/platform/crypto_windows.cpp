// The cryptographic primitives from the system's CNG (bcrypt).
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cassert>
#include <climits>

#include "platform/crypto.h"

namespace sw::platform {
namespace {

const wchar_t* algorithmId(Digest d) {
  switch (d) {
    case Digest::MD5: return BCRYPT_MD5_ALGORITHM;
    case Digest::SHA256: return BCRYPT_SHA256_ALGORITHM;
    case Digest::SHA384: return BCRYPT_SHA384_ALGORITHM;
    case Digest::SHA512: return BCRYPT_SHA512_ALGORITHM;
  }
  return nullptr;
}

// NTSTATUS carries its severity in the top bits, so warnings and errors are negative while success
// and informational codes are not.
bool ok(NTSTATUS s) { return s >= 0; }

// CNG declares even input buffers as non-const, hence the cast. The one buffer written through
// this is the chain in aesCbc, a local string that may be changed.
PUCHAR bytes(std::string_view s) {
  return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// A failed open leaves the handle null, which users must test before any call.
struct Algorithm {
  BCRYPT_ALG_HANDLE handle = nullptr;
  Algorithm(const wchar_t* id, ULONG flags) {
    if (!ok(BCryptOpenAlgorithmProvider(&handle, id, nullptr, flags))) handle = nullptr;
  }
  ~Algorithm() {
    if (handle) BCryptCloseAlgorithmProvider(handle, 0);
  }
};

// Must be declared after its Algorithm: locals die in reverse order, so the hash is destroyed
// before its provider closes.
struct Hash {
  BCRYPT_HASH_HANDLE handle = nullptr;
  ~Hash() {
    if (handle) BCryptDestroyHash(handle);
  }
};

struct Key {
  BCRYPT_KEY_HANDLE handle = nullptr;
  ~Key() {
    if (handle) BCryptDestroyKey(handle);
  }
};

// Adds and strips no padding, so the output is as long as the input: 32 bytes give 32, none give
// none. The key length picks AES-128 or AES-256.
Result<std::string> aesCbc(bool encrypt, std::string_view key, std::string_view iv,
                           std::string_view data) {
  assert(key.size() == 16 || key.size() == 32);
  assert(iv.size() == 16 && data.size() % 16 == 0);
  Algorithm aes(BCRYPT_AES_ALGORITHM, 0);
  Key k;
  // The order matters: the key takes its chaining mode from the provider when it is generated, so
  // the mode is set first. The size counts bytes, terminator included.
  if (!aes.handle ||
      !ok(BCryptSetProperty(aes.handle, BCRYPT_CHAINING_MODE,
                            reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_CBC)),
                            sizeof(BCRYPT_CHAIN_MODE_CBC), 0)) ||
      !ok(BCryptGenerateSymmetricKey(aes.handle, &k.handle, nullptr, 0, bytes(key),
                                     static_cast<ULONG>(key.size()), 0))) {
    return Error::internal("AES is not available");
  }
  std::string out(data.size(), '\0');
  // CNG counts in ULONG and updates the IV in place: feed large streams in
  // slices (a multiple of the block size) carrying the chain along.
  std::string chain(iv);
  // 2^30 is a multiple of 16 and fits a ULONG; 2.5 GiB goes as 1, 1 and 0.5 GiB.
  constexpr size_t slice = size_t{1} << 30;
  for (size_t at = 0; at < data.size(); at += slice) {
    const ULONG n = static_cast<ULONG>(std::min(slice, data.size() - at));
    ULONG written = 0;
    const NTSTATUS s =
        encrypt ? BCryptEncrypt(k.handle, bytes(data.substr(at)), n, nullptr, bytes(chain), 16,
                                reinterpret_cast<PUCHAR>(out.data() + at), n, &written, 0)
                : BCryptDecrypt(k.handle, bytes(data.substr(at)), n, nullptr, bytes(chain), 16,
                                reinterpret_cast<PUCHAR>(out.data() + at), n, &written, 0);
    if (!ok(s) || written != n) return Error::internal("AES failed");
  }
  return out;
}

}  // namespace

// Hashes the parts as one run of bytes, so "ab" followed by "c" gives the same digest as "abc".
Result<std::string> digest(Digest d, std::initializer_list<std::string_view> parts) {
  Algorithm alg(algorithmId(d), 0);
  Hash hash;
  DWORD size = 0, got = 0;
  if (!alg.handle ||
      !ok(BCryptGetProperty(alg.handle, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&size),
                            sizeof size, &got, 0)) ||
      !ok(BCryptCreateHash(alg.handle, &hash.handle, nullptr, 0, nullptr, 0, 0))) {
    return Error::internal(std::string(digestName(d)) + " is not available");
  }
  for (std::string_view part : parts) {
    while (!part.empty()) {
      // A part over ULONG_MAX bytes takes several rounds: 5 GiB goes as 4294967295 bytes, then
      // 1073741825.
      const ULONG n = static_cast<ULONG>(std::min<size_t>(part.size(), ULONG_MAX));
      if (!ok(BCryptHashData(hash.handle, bytes(part), n, 0))) {
        return Error::internal(std::string(digestName(d)) + " failed");
      }
      part.remove_prefix(n);
    }
  }
  std::string out(size, '\0');
  if (!ok(BCryptFinishHash(hash.handle, reinterpret_cast<PUCHAR>(out.data()), size, 0))) {
    return Error::internal(std::string(digestName(d)) + " failed");
  }
  return out;
}

Result<std::string> aesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aesCbc(true, key, iv, data);
}

Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aesCbc(false, key, iv, data);
}

Result<std::string> randomBytes(size_t n) {
  assert(n <= ULONG_MAX);
  std::string out(n, '\0');
  // With no provider handle, the flag is what tells CNG to use the system's generator; without it
  // the null handle is refused.
  if (!ok(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(out.data()), static_cast<ULONG>(n),
                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return Error::internal("no random bytes for encryption");
  }
  return out;
}

}  // namespace sw::platform
