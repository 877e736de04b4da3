/*
 * Computes digests, AES-CBC and random bytes with OpenSSL's EVP and RAND functions. Digests and
 * AES create a fresh context per call, held by a unique_ptr that frees it on every return path, so
 * no state passes from one call to the next. OpenSSL reports success as 1; any other result
 * becomes an internal Error.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cassert>
#include <climits>
#include <memory>

namespace sw::platform {
namespace {

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

const EVP_MD* digestType(Digest d) {
  switch (d) {
    case Digest::MD5: return EVP_md5();
    case Digest::SHA256: return EVP_sha256();
    case Digest::SHA384: return EVP_sha384();
    case Digest::SHA512: return EVP_sha512();
  }
  return nullptr;
}

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The key's length alone picks the cipher: 32 bytes select AES-256, otherwise AES-128. The sizes
// are preconditions, checked only by assert.
Result<std::string> aesCbc(bool encrypt, std::string_view key, std::string_view iv,
                           std::string_view data) {
  assert(key.size() == 16 || key.size() == 32);
  assert(iv.size() == 16 && data.size() % 16 == 0);
  const EVP_CIPHER* type = key.size() == 32 ? EVP_aes_256_cbc() : EVP_aes_128_cbc();
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // Padding is on by default; encryption would then add a block and decryption would hold back the
  // last one, so the output would not match the input's length.
  if (!ctx || EVP_CipherInit_ex(ctx.get(), type, nullptr, bytes(key), bytes(iv), encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return Error::internal("AES is not available");
  }
  std::string out(data.size(), '\0');
  // EVP counts in int: feed large streams in slices (a multiple of the block size).
  constexpr size_t slice = size_t{1} << 30;
  // The context carries the CBC chaining from slice to slice, so the result equals a single pass:
  // 2.5 GiB goes in as 1, 1 and 0.5 GiB.
  for (size_t at = 0; at < data.size(); at += slice) {
    int n = static_cast<int>(std::min(slice, data.size() - at));
    int written = 0;
    // With whole blocks and no padding each update writes exactly n bytes, so nothing is left for
    // a final call to flush.
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data() + at), &written,
                         bytes(data.substr(at)), n) != 1 || written != n) {
      return Error::internal("AES failed");
    }
  }
  return out;
}

}  // namespace

Result<std::string> digest(Digest d, std::initializer_list<std::string_view> parts) {
  MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), digestType(d), nullptr) != 1) {
    return Error::internal(std::string(digestName(d)) + " is not available");
  }
  for (std::string_view part : parts) {
    if (EVP_DigestUpdate(ctx.get(), part.data(), part.size()) != 1) {
      return Error::internal(std::string(digestName(d)) + " failed");
    }
  }
  // Room for the longest digest; `size` receives the real length, 32 for SHA-256, and the result
  // is raw bytes, not hex.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), out, &size) != 1) {
    return Error::internal(std::string(digestName(d)) + " failed");
  }
  return std::string(reinterpret_cast<const char*>(out), size);
}

Result<std::string> aesCbcEncrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aesCbc(true, key, iv, data);
}

Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv, std::string_view data) {
  return aesCbc(false, key, iv, data);
}

Result<std::string> randomBytes(size_t n) {
  // RAND_bytes takes its count as an int, so `n` must fit one.
  assert(n <= INT_MAX);
  std::string out(n, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
    return Error::internal("no random bytes for encryption");
  }
  return out;
}

}  // namespace sw::platform
