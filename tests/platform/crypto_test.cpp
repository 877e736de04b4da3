// Known-answer vectors, the same for every implementation of the primitives
// (libcrypto on Linux, CNG on Windows).
#include "platform/crypto.h"

#include <gtest/gtest.h>

namespace sw::platform {
namespace {

// Writes two lowercase digits per byte, high half first, so that results compare as text with the
// published vectors.
std::string hex(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char byte : bytes) {
    // Plain char may be signed: 0xBA would then be negative, and c >> 4 a negative index instead
    // of 11.
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The inverse of hex: "0a0b" gives the bytes 10 and 11. An odd last digit is dropped, and
// std::stoi throws on a pair such as "zz".
std::string unhex(std::string_view text) {
  std::string out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  }
  return out;
}

TEST(Crypto, DigestsMatchPublishedVectors) {
  struct Case {
    Digest digest;
    // The message in pieces, hashed as if joined: {"a", "", "bc"} must give the digest of "abc",
    // and an empty list that of the empty message.
    std::initializer_list<std::string_view> parts;
    const char* expected;
  };
  const Case cases[] = {
      {Digest::MD5, {}, "d41d8cd98f00b204e9800998ecf8427e"},
      {Digest::MD5, {"abc"}, "900150983cd24fb0d6963f7d28e17f72"},
      {Digest::MD5, {"a", "", "bc"}, "900150983cd24fb0d6963f7d28e17f72"},
      {Digest::SHA256, {"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Digest::SHA384, {"abc"},
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {Digest::SHA512, {"ab", "c"},
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const Case& c : cases) {
    Result<std::string> d = digest(c.digest, c.parts);
    ASSERT_TRUE(d) << d.error().text();
    EXPECT_EQ(hex(*d), c.expected);
  }
}

// The key's length chooses the variant: 32 hex digits are a 16-byte AES-128 key, 64 digits a
// 32-byte AES-256 key.
TEST(Crypto, AesCbcRoundTripsPublishedVectors) {
  // NIST SP 800-38A, F.2.1 and F.2.5 (the first two blocks).
  const std::string iv = unhex("000102030405060708090a0b0c0d0e0f");
  const std::string plain = unhex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    const char* key;
    const char* cipher;
  };
  const Case cases[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c",
       "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const Case& c : cases) {
    const std::string key = unhex(c.key);
    Result<std::string> enc = aesCbcEncrypt(key, iv, plain);
    ASSERT_TRUE(enc) << enc.error().text();
    // 32 bytes of plain text give exactly 32 of cipher text, so no padding block is added.
    EXPECT_EQ(hex(*enc), c.cipher);
    Result<std::string> dec = aesCbcDecrypt(key, iv, unhex(c.cipher));
    ASSERT_TRUE(dec) << dec.error().text();
    EXPECT_EQ(*dec, plain);
    // With PKCS#7 padding, empty input would give 16 bytes here.
    EXPECT_EQ(aesCbcEncrypt(key, iv, "")->size(), 0u);
  }
}

TEST(Crypto, RandomBytesDiffer) {
  Result<std::string> a = randomBytes(32), b = randomBytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two honest 32-byte draws are equal with a chance of 2^-256, so a match means a repeating
  // generator.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace sw::platform
