// The standard security handler (ISO 32000-1 7.6.3, ISO 32000-2 7.6.4):
// opening an encrypted document with empty passwords, and the per-object
// decryption and encryption of its strings and streams.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "pdf/object.h"
#include "pdf/rc4.h"

namespace sw::pdf {

// How one string or stream is enciphered.
enum class CryptMethod : uint8_t {
  None,   // the Identity crypt filter or a /CFM /None: stored as it is
  RC4,    // /V 1 and 2, and /CFM /V2
  AESV2,  // AES-128-CBC, /CFM /AESV2
  AESV3,  // AES-256-CBC, /CFM /AESV3
};

// What an opened document's encryption needs; immutable once opened, so a
// Document and its copies can share it. The file key is the document's secret:
// nothing may print, log or write it.
struct SecurityState {
  int version = 0;      // /V: 1, 2, 4 or 5
  int revision = 0;     // /R: 2 to 6
  std::string fileKey;  // 5 to 16 bytes (/V 1 to 4) or 32 bytes (/V 5)
  CryptMethod strings = CryptMethod::None;        // /StrF
  CryptMethod streams = CryptMethod::None;        // /StmF
  CryptMethod embeddedFiles = CryptMethod::None;  // /EFF, else /StmF
  std::map<std::string, CryptMethod, std::less<>> cryptFilters;  // /CF by name, for /Crypt filters
  bool encryptMetadata = true;    // /EncryptMetadata
  std::optional<Ref> encryptRef;  // the /Encrypt dictionary when indirect: never enciphered
};

// Opens the standard security handler with the empty user password, else the
// empty owner password. `encrypt` is the trailer's /Encrypt dictionary,
// resolved; `id` the trailer's /ID (nullptr when absent); `encryptRef` its
// object when /Encrypt is a reference. Fails with "pdf: ..." for a document
// that needs a password, an unsupported handler, revision, key length or crypt
// filter, and damaged encryption data.
Result<std::shared_ptr<const SecurityState>> openSecurity(const Dict& encrypt, const Object* id,
                                                          std::optional<Ref> encryptRef);

// Deciphers every string and the stream data of indirect object `ref`, read
// directly from the file, in place; stream data still in the input is marked
// with the key's object and method instead (InputData), and deciphered by
// decipherInputData when it is read. Objects taken from an object stream are
// already plain and must not be passed. Leaves alone the /Encrypt dictionary,
// cross-reference streams and, with /EncryptMetadata false, metadata streams.
// Fails only for a stream naming an unknown crypt filter or on a libcrypto
// failure; damaged ciphertext comes out as garbage, never as an error.
Error decryptObject(const SecurityState& security, Ref ref, Object& obj);

// The stored bytes `data` of stream data that decryptObject marked.
Result<std::string> decipherInputData(const SecurityState& security, const InputData& where,
                                      std::string_view data);

// The writer's mirror of decryptObject: enciphers every string and the stream
// data of `obj`, to be written as indirect object `ref`, in place; AES takes a
// fresh random IV each time. Call it on a copy, just before writing, for every
// object written on its own (object streams included), never for the objects
// packed into an object stream. Stream data in memory grows (AES) and /Length
// must be taken from the result; stream data still in the input is left as it
// is, for the writer to encipher as it copies it (PieceCipher).
Error encryptObject(const SecurityState& security, Ref ref, Object& obj);

// Stream data deciphered or enciphered piece by piece, with the same result
// as transforming it whole, so that no stream need be held whole to be
// copied, however large.
class PieceCipher {
 public:
  // Deciphers stream data that decryptObject marked (`where`).
  static Result<PieceCipher> decipher(const SecurityState& security, const InputData& where);
  // Enciphers stream data to be written as indirect object `ref` with
  // dictionary `dict`, as encryptObject would.
  static Result<PieceCipher> encipher(const SecurityState& security, Ref ref, const Dict& dict);
  // The length of the deciphered data of `where`, found from its last two
  // blocks, which `read` (offset, length) gives.
  static Result<uint64_t> decipheredLength(
      const SecurityState& security, const InputData& where,
      const std::function<Result<std::string>(uint64_t, uint64_t)>& read);

  // The enciphered length of `plainLength` bytes.
  uint64_t encipheredLength(uint64_t plainLength) const;
  // What the next piece of input gives, in order; finish gives the end.
  Result<std::string> update(std::string_view in);
  Result<std::string> finish();

 private:
  PieceCipher(CryptMethod method, std::string key, bool encrypt);

  CryptMethod method_;
  std::string key_;
  bool encrypt_;
  std::optional<Rc4> rc4_;
  std::string iv_;        // AES: the block the next one chains to
  std::string pending_;   // AES: input short of a whole block
  std::string held_;      // AES deciphering: the last plain block, which may end in padding
  uint64_t bodyLeft_ = 0; // AES deciphering: input still part of whole blocks
  std::string prefix_;    // AES enciphering: the IV, written before the first block
};

}  // namespace sw::pdf
