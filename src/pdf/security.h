// The standard security handler (ISO 32000-1 7.6.3, ISO 32000-2 7.6.4):
// opening an encrypted document with empty passwords, and the per-object
// decryption and encryption of its strings and streams.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "pdf/object.h"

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
// packed into an object stream. Stream data must be in memory. It grows (AES) and /Length must be
// taken from the result.
Error encryptObject(const SecurityState& security, Ref ref, Object& obj);

}  // namespace sw::pdf
