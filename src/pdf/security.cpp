#include "pdf/security.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pdf/document.h"
#include "pdf/rc4.h"
#include "platform/crypto.h"

namespace sw::pdf {
namespace {

using platform::Digest;

// The platform's primitives name no component; their failures are this one's.
Result<std::string> layered(Result<std::string> r) {
  if (!r) return r.error().inLayer(kLayer);
  return r;
}

Result<std::string> digestOf(Digest d, std::initializer_list<std::string_view> parts) {
  return layered(platform::digest(d, parts));
}

Result<std::string> aesCbcDecrypt(std::string_view key, std::string_view iv,
                                  std::string_view data) {
  return layered(platform::aesCbcDecrypt(key, iv, data));
}

using namespace std::string_view_literals;

// ISO 32000-1 7.6.3.3, algorithm 2 step a: the bytes that pad a password to 32.
constexpr std::string_view kPadding =
    "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
    "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A"sv;

Error damaged(const std::string& what) {
  return Error::damaged("pdf: damaged encryption data: " + what);
}

Error unsupported(const std::string& what) {
  return Error::unsupported("pdf: unsupported encryption: " + what);
}

Error needsPassword() {
  return Error::unsupported(
      "pdf: this document needs a password to open: please provide the correct password");
}

// The values of an /Encrypt dictionary that the key derivations use.
struct Params {
  int revision = 0;
  size_t keyBytes = 0;  // the file key's length
  std::string o, u;     // 32 bytes (/R 2 to 4) or 48 bytes (/R 5 and 6)
  std::string oe, ue, perms;  // /R 5 and 6 only
  uint32_t p = 0;
  std::string id0;  // first element of the trailer's /ID, /R 2 to 4 only
  bool encryptMetadata = true;
};

std::string le32(uint32_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
          static_cast<char>(v >> 24)};
}

std::string xorEach(std::string_view key, uint8_t x) {
  std::string out(key);
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(c) ^ x);
  return out;
}

// --- revisions 2 to 4 (ISO 32000-1 7.6.3.3, 7.6.3.4) ------------------------

std::string padPassword(std::string_view password) {
  password = password.substr(0, 32);
  return std::string(password) + std::string(kPadding.substr(0, 32 - password.size()));
}

// Algorithms 2 and 3 end alike: from revision 3 on the MD5 hash is hashed 50
// more times over its first n bytes, and the key is its first n bytes (5 at
// revision 2).
Result<std::string> shortenKey(const Params& p, Result<std::string> key) {
  if (!key) return key;
  if (p.revision >= 3) {
    for (int i = 0; i < 50; ++i) {
      key = digestOf(Digest::MD5, {std::string_view(*key).substr(0, p.keyBytes)});
      if (!key) return key;
    }
  }
  key->resize(p.revision == 2 ? 5 : p.keyBytes);
  return key;
}

// Algorithm 2: the file key for a (user) password.
Result<std::string> fileKeyR4(const Params& p, std::string_view password) {
  std::string_view noMetadata = (p.revision >= 4 && !p.encryptMetadata) ? "\xFF\xFF\xFF\xFF"sv : ""sv;
  return shortenKey(
      p, digestOf(Digest::MD5, {padPassword(password), p.o, le32(p.p), p.id0, noMetadata}));
}

// Algorithms 4 and 5 compared with /U (algorithm 6): is `key` the file key?
Result<bool> userKeyMatches(const Params& p, const std::string& key) {
  if (p.revision == 2) return rc4(key, kPadding) == p.u;
  auto hash = digestOf(Digest::MD5, {kPadding, p.id0});
  if (!hash) return hash.error();
  std::string x = rc4(key, *hash);
  for (uint8_t i = 1; i <= 19; ++i) x = rc4(xorEach(key, i), x);
  return x == std::string_view(p.u).substr(0, 16);
}

// Algorithm 7, steps a and b: the user password that /O holds, recovered with
// the owner password through algorithm 3's RC4 key. Step c rehashes only the
// first n bytes, as in algorithm 2: the text says the whole hash, but the
// readers in use (and so the files made for them) take n bytes; the two agree
// for 128-bit keys.
Result<std::string> userPasswordFromOwner(const Params& p, std::string_view ownerPassword) {
  auto key = shortenKey(p, digestOf(Digest::MD5, {padPassword(ownerPassword)}));
  if (!key) return key;
  if (p.revision == 2) return rc4(*key, p.o);
  std::string x = p.o;
  for (int i = 19; i >= 0; --i) x = rc4(xorEach(*key, static_cast<uint8_t>(i)), x);
  return x;
}

// The file key when `password` opens the document as user password, else "".
Result<std::string> tryUserPasswordR4(const Params& p, std::string_view password) {
  auto key = fileKeyR4(p, password);
  if (!key) return key;
  auto matches = userKeyMatches(p, *key);
  if (!matches) return matches.error();
  return *matches ? *key : std::string();
}

Result<std::string> openR4(const Params& p) {
  auto key = tryUserPasswordR4(p, "");
  if (!key || !key->empty()) return key;
  auto user = userPasswordFromOwner(p, "");
  if (!user) return user;
  key = tryUserPasswordR4(p, *user);
  if (key && key->empty()) return needsPassword();
  return key;
}

// --- revisions 5 and 6 (ISO 32000-2 7.6.4.3.3 and 7.6.4.3.4) ---------------

// Algorithm 2.B (revision 6), or plain SHA-256 (revision 5): the 32-byte hash
// of a password with an 8-byte salt and, for the owner, the 48-byte /U.
Result<std::string> passwordHash(int revision, std::string_view password, std::string_view salt,
                                 std::string_view userKey) {
  auto k = digestOf(Digest::SHA256, {password, salt, userKey});
  if (!k || revision == 5) return k;
  // At least 64 rounds; then on until the last byte of E is at most round - 32,
  // which a byte reaches by round 288 at the latest.
  for (int round = 1;; ++round) {
    std::string k1;
    k1.reserve(64 * (password.size() + k->size() + userKey.size()));
    for (int i = 0; i < 64; ++i) k1.append(password).append(*k).append(userKey);
    std::string_view kv = *k;
    auto e = layered(platform::aesCbcEncrypt(kv.substr(0, 16), kv.substr(16, 16), k1));
    if (!e) return e;
    // The first 16 bytes of E as a big-endian number, modulo 3: 256 = 1 (mod 3),
    // so the sum of the bytes serves.
    unsigned sum = 0;
    for (size_t i = 0; i < 16; ++i) sum += static_cast<uint8_t>((*e)[i]);
    Digest next = std::array{Digest::SHA256, Digest::SHA384, Digest::SHA512}[sum % 3];
    k = digestOf(next, {*e});
    if (!k) return k;
    if (round >= 64 && static_cast<uint8_t>(e->back()) <= round - 32) break;
  }
  k->resize(32);
  return k;
}

// Algorithm 2.A for one password tried as user, then as owner: the file key
// deciphered from /UE or /OE, or "" when the password opens neither way.
Result<std::string> tryPasswordR6(const Params& p, std::string_view password) {
  std::string_view u = p.u, o = p.o;
  const std::string zeroIv(16, '\0');
  auto hash = passwordHash(p.revision, password, u.substr(32, 8), "");
  if (!hash) return hash;
  if (*hash == u.substr(0, 32)) {
    auto key = passwordHash(p.revision, password, u.substr(40, 8), "");
    if (!key) return key;
    return aesCbcDecrypt(*key, zeroIv, p.ue);
  }
  hash = passwordHash(p.revision, password, o.substr(32, 8), u);
  if (!hash) return hash;
  if (*hash == o.substr(0, 32)) {
    auto key = passwordHash(p.revision, password, o.substr(40, 8), u);
    if (!key) return key;
    return aesCbcDecrypt(*key, zeroIv, p.oe);
  }
  return std::string();
}

Result<std::string> openR6(const Params& p) {
  auto key = tryPasswordR6(p, "");
  if (!key) return key;
  if (key->empty()) return needsPassword();
  // ISO 32000-2 algorithm 13: /Perms, one AES-256 block in ECB mode (CBC with a
  // zero IV over one block), holds /P and "adb" under the file key.
  auto perms = aesCbcDecrypt(*key, std::string(16, '\0'), p.perms);
  if (!perms) return perms;
  if (perms->substr(9, 3) != "adb" || perms->substr(0, 4) != le32(p.p)) {
    return damaged("/Perms does not match the file key and /P");
  }
  return key;
}

// --- reading the /Encrypt dictionary ---------------------------------------

// A string entry of at least `size` bytes, cut to `size`: some writers pad
// /O and /U with extra bytes.
Result<std::string> fixedString(const Dict& d, std::string_view key, size_t size) {
  const Object* o = d.get(key);
  const String* s = o ? o->as<String>() : nullptr;
  if (!s) return damaged("/" + std::string(key) + " is missing or not a string");
  if (s->bytes.size() < size) {
    return damaged("/" + std::string(key) + " has " + std::to_string(s->bytes.size()) +
                   " bytes, expected " + std::to_string(size));
  }
  return s->bytes.substr(0, size);
}

const int64_t* intEntry(const Dict& d, std::string_view key) {
  const Object* o = d.get(key);
  return o ? o->as<int64_t>() : nullptr;
}

// The file key's length in bytes for /V 1 to 4: /Length counts bits, but some
// writers give bytes; /V 1 is always 40 bits, /V 4 defaults to 128.
Result<size_t> keyLength(const Dict& encrypt, int64_t v) {
  const Object* o = encrypt.get("Length");
  if (v == 1 || !o) return size_t{v == 4 ? 16u : 5u};
  const int64_t* bits = o->as<int64_t>();
  if (!bits) return damaged("/Length is not an integer");
  if (*bits >= 40 && *bits <= 128 && *bits % 8 == 0) return static_cast<size_t>(*bits / 8);
  if (*bits >= 5 && *bits <= 16) return static_cast<size_t>(*bits);
  return unsupported("key length " + std::to_string(*bits));
}

Result<CryptMethod> cfmMethod(const Object* cfm, int64_t v, size_t keyBytes) {
  if (!cfm || cfm->isName("None")) return CryptMethod::None;
  if (v == 4 && cfm->isName("V2")) return CryptMethod::RC4;
  if (v == 4 && cfm->isName("AESV2")) {
    if (keyBytes != 16) return unsupported("AESV2 with a " + std::to_string(keyBytes * 8) + "-bit key");
    return CryptMethod::AESV2;
  }
  if (v == 5 && cfm->isName("AESV3")) return CryptMethod::AESV3;
  const Name* n = cfm->as<Name>();
  return unsupported("crypt filter method " + (n ? "/" + n->value : std::string("that is not a name")) +
                     " with /V " + std::to_string(v));
}

// /StmF, /StrF or /EFF: a crypt filter name, Identity when absent.
Result<CryptMethod> namedMethod(const SecurityState& s, const Dict& encrypt, std::string_view key,
                                CryptMethod absent) {
  const Object* o = encrypt.get(key);
  if (!o) return absent;
  const Name* n = o->as<Name>();
  if (!n) return damaged("/" + std::string(key) + " is not a name");
  if (n->value == "Identity") return CryptMethod::None;
  auto it = s.cryptFilters.find(n->value);
  if (it == s.cryptFilters.end()) return unsupported("crypt filter /" + n->value);
  return it->second;
}

// /V 4 and 5: /CF, /StmF, /StrF and /EFF.
Error readCryptFilters(SecurityState& s, const Dict& encrypt, size_t keyBytes) {
  if (const Object* cf = encrypt.get("CF")) {
    const Dict* filters = cf->as<Dict>();
    if (!filters) return damaged("/CF is not a dictionary");
    for (const auto& [name, entry] : filters->entries()) {
      const Dict* filter = entry.as<Dict>();
      if (!filter) return damaged("crypt filter /" + name + " is not a dictionary");
      if (name == "Identity") continue;  // reserved: always no encryption
      auto method = cfmMethod(filter->get("CFM"), s.version, keyBytes);
      if (!method) return method.error();
      s.cryptFilters.emplace(name, *method);
    }
  }
  auto streams = namedMethod(s, encrypt, "StmF", CryptMethod::None);
  if (!streams) return streams.error();
  auto strings = namedMethod(s, encrypt, "StrF", CryptMethod::None);
  if (!strings) return strings.error();
  auto embedded = namedMethod(s, encrypt, "EFF", *streams);
  if (!embedded) return embedded.error();
  s.streams = *streams;
  s.strings = *strings;
  s.embeddedFiles = *embedded;
  return {};
}

// The key derivation's inputs, their sizes checked.
Result<Params> readParams(const Dict& encrypt, const Object* id, const SecurityState& s) {
  Params p;
  p.revision = s.revision;
  p.encryptMetadata = s.encryptMetadata;
  const int64_t* perm = intEntry(encrypt, "P");
  // /P is a 32-bit field, written signed by most and unsigned by some.
  if (!perm || *perm < INT32_MIN || *perm > UINT32_MAX) return damaged("/P is missing or out of range");
  p.p = static_cast<uint32_t>(*perm);

  struct Field {
    const char* key;
    size_t size;
    std::string* out;
  };
  std::vector<Field> fields;
  if (s.revision <= 4) {
    auto length = keyLength(encrypt, s.version);
    if (!length) return length.error();
    p.keyBytes = *length;
    const Array* ids = id ? id->as<Array>() : nullptr;
    const String* id0 = ids && !ids->empty() ? (*ids)[0].as<String>() : nullptr;
    if (!id0) return damaged("the document has no file identifier (/ID)");
    p.id0 = id0->bytes;
    fields = {{"O", 32, &p.o}, {"U", 32, &p.u}};
  } else {
    p.keyBytes = 32;
    fields = {{"O", 48, &p.o}, {"U", 48, &p.u}, {"OE", 32, &p.oe}, {"UE", 32, &p.ue}, {"Perms", 16, &p.perms}};
  }
  for (const Field& f : fields) {
    auto value = fixedString(encrypt, f.key, f.size);
    if (!value) return value.error();
    *f.out = std::move(*value);
  }
  return p;
}

// --- per-object ciphering ---------------------------------------------------

// Algorithm 1: the key for the strings and streams of one object.
Result<std::string> objectKey(const SecurityState& s, Ref ref, CryptMethod method) {
  if (method == CryptMethod::AESV3) return s.fileKey;
  std::string id = {static_cast<char>(ref.num), static_cast<char>(ref.num >> 8),
                    static_cast<char>(ref.num >> 16), static_cast<char>(ref.gen),
                    static_cast<char>(ref.gen >> 8)};
  auto key = digestOf(Digest::MD5, {s.fileKey, id, method == CryptMethod::AESV2 ? "sAlT"sv : ""sv});
  if (key) key->resize(std::min<size_t>(s.fileKey.size() + 5, 16));
  return key;
}

// AES-CBC data is a 16-byte IV and PKCS#5-padded blocks. Damage is tolerated:
// a trailing partial block (often a stray end-of-line that a stream without
// /Length picked up) is dropped, and bad padding leaves the data as deciphered.
constexpr size_t kBlock = 16;

// Whole blocks after the IV; none when not even one follows it.
uint64_t aesBody(uint64_t stored) { return stored < 2 * kBlock ? 0 : (stored - kBlock) / kBlock * kBlock; }

// The padding that ends the last plain block, when it is sound; else 0.
size_t paddingOf(std::string_view plain) {
  if (plain.empty()) return 0;
  const size_t pad = static_cast<uint8_t>(plain.back());
  if (pad < 1 || pad > kBlock || pad > plain.size()) return 0;
  const bool sound = std::all_of(plain.end() - static_cast<ptrdiff_t>(pad), plain.end(),
                                 [pad](char c) { return static_cast<uint8_t>(c) == pad; });
  return sound ? pad : 0;
}

Result<std::string> aesDecrypt(std::string_view key, std::string_view data) {
  const uint64_t body = aesBody(data.size());
  if (body == 0) return std::string();
  auto plain = aesCbcDecrypt(key, data.substr(0, kBlock), data.substr(kBlock, body));
  if (!plain) return plain;
  plain->resize(plain->size() - paddingOf(*plain));
  return plain;
}

Result<std::string> aesEncrypt(std::string_view key, std::string_view data) {
  auto iv = layered(platform::randomBytes(16));
  if (!iv) return iv;
  std::string padded(data);
  padded.append(16 - data.size() % 16, static_cast<char>(16 - data.size() % 16));
  auto cipher = layered(platform::aesCbcEncrypt(key, *iv, padded));
  if (!cipher) return cipher;
  return *iv + *cipher;
}

Result<std::string> transform(CryptMethod method, std::string_view key, std::string_view data,
                              bool encrypt) {
  switch (method) {
    case CryptMethod::None: return std::string(data);
    case CryptMethod::RC4: return rc4(key, data);
    case CryptMethod::AESV2:
    case CryptMethod::AESV3: return encrypt ? aesEncrypt(key, data) : aesDecrypt(key, data);
  }
  return std::string(data);
}

Error transformStrings(Object& obj, CryptMethod method, std::string_view key, bool encrypt) {
  if (String* s = obj.as<String>()) {
    auto out = transform(method, key, s->bytes, encrypt);
    if (!out) return out.error();
    s->bytes = std::move(*out);
  } else if (Array* a = obj.as<Array>()) {
    for (Object& item : *a) {
      if (Error e = transformStrings(item, method, key, encrypt)) return e;
    }
  } else if (Dict* d = obj.dict()) {
    for (auto& entry : d->entries()) {
      if (Error e = transformStrings(entry.second, method, key, encrypt)) return e;
    }
  }
  return {};
}

// The /Name of a /Crypt filter in the stream's /Filter chain ("Identity" when
// it has none), or nullopt when the chain has no /Crypt filter.
std::optional<std::string> cryptFilterName(const Dict& d) {
  const Object* filter = d.get("Filter");
  const Object* parms = d.get("DecodeParms");
  if (!filter) return std::nullopt;
  if (const Array* filters = filter->as<Array>()) {
    auto it = std::find_if(filters->begin(), filters->end(), [](const Object& f) { return f.isName("Crypt"); });
    if (it == filters->end()) return std::nullopt;
    const Array* all = parms ? parms->as<Array>() : nullptr;
    size_t index = static_cast<size_t>(it - filters->begin());
    parms = all && index < all->size() ? &(*all)[index] : nullptr;
  } else if (!filter->isName("Crypt")) {
    return std::nullopt;
  }
  const Dict* p = parms ? parms->as<Dict>() : nullptr;
  const Object* name = p ? p->get("Name") : nullptr;
  const Name* n = name ? name->as<Name>() : nullptr;
  return n ? n->value : std::string("Identity");
}

Result<CryptMethod> streamMethod(const SecurityState& s, Ref ref, const Dict& d) {
  if (auto name = cryptFilterName(d)) {
    if (*name == "Identity") return CryptMethod::None;
    auto it = s.cryptFilters.find(*name);
    if (it == s.cryptFilters.end()) {
      return Error::unsupported("pdf: object " + std::to_string(ref.num) + " " +
                                std::to_string(ref.gen) + ": unsupported crypt filter /" + *name);
    }
    return it->second;
  }
  if (d.hasType("Metadata") && !s.encryptMetadata) return CryptMethod::None;
  if (d.hasType("EmbeddedFile")) return s.embeddedFiles;
  return s.streams;
}

bool isXRefStream(const Object& obj) {
  const Stream* stream = obj.as<Stream>();
  return stream && stream->dict.hasType("XRef");
}

Error cipherObject(const SecurityState& s, Ref ref, Object& obj, bool encrypt) {
  // ISO 32000-1 7.5.8.4 and 7.6.1: cross-reference streams and the /Encrypt
  // dictionary are stored plain, strings included.
  if (isXRefStream(obj) || (s.encryptRef && *s.encryptRef == ref)) return {};
  if (s.strings != CryptMethod::None) {
    auto key = objectKey(s, ref, s.strings);
    if (!key) return key.error();
    if (Error e = transformStrings(obj, s.strings, *key, encrypt)) return e;
  }
  Stream* stream = obj.as<Stream>();
  if (!stream) return {};
  auto method = streamMethod(s, ref, stream->dict);
  if (!method) return method.error();
  if (*method == CryptMethod::None) return {};
  if (stream->input) {  // ciphered as it is read or copied
    if (!encrypt) {
      stream->input->cipher = ref;
      stream->input->method = static_cast<uint8_t>(*method);
    }
    return {};
  }
  auto key = objectKey(s, ref, *method);
  if (!key) return key.error();
  auto data = transform(*method, *key, stream->data, encrypt);
  if (!data) return data.error();
  stream->setData(std::move(*data));
  return {};
}

}  // namespace

Result<std::shared_ptr<const SecurityState>> openSecurity(const Dict& encrypt, const Object* id,
                                                          std::optional<Ref> encryptRef) {
  const Object* filter = encrypt.get("Filter");
  if (!filter || !filter->isName("Standard")) {
    const Name* n = filter ? filter->as<Name>() : nullptr;
    return unsupported("security handler " + (n ? "/" + n->value : std::string("that is not named")));
  }
  const int64_t* v = intEntry(encrypt, "V");
  const int64_t* r = intEntry(encrypt, "R");
  if (!v || !r) return damaged("/V or /R is missing or not an integer");
  bool known = ((*v == 1 || *v == 2) && (*r == 2 || *r == 3)) || (*v == 4 && *r == 4) ||
               (*v == 5 && (*r == 5 || *r == 6));
  if (!known) return unsupported("/V " + std::to_string(*v) + " with /R " + std::to_string(*r));

  auto s = std::make_shared<SecurityState>();
  s->version = static_cast<int>(*v);
  s->revision = static_cast<int>(*r);
  s->encryptRef = encryptRef;
  if (s->version >= 4) {
    const Object* em = encrypt.get("EncryptMetadata");
    s->encryptMetadata = !(em && em->is<bool>() && !*em->as<bool>());
  }
  auto p = readParams(encrypt, id, *s);
  if (!p) return p.error();
  if (s->version >= 4) {
    if (Error e = readCryptFilters(*s, encrypt, p->keyBytes)) return e;
  } else {
    s->strings = s->streams = s->embeddedFiles = CryptMethod::RC4;
  }
  auto key = s->revision <= 4 ? openR4(*p) : openR6(*p);
  if (!key) return key.error();
  s->fileKey = std::move(*key);
  return std::shared_ptr<const SecurityState>(std::move(s));
}

Error decryptObject(const SecurityState& security, Ref ref, Object& obj) {
  return cipherObject(security, ref, obj, false);
}

Result<std::string> decipherInputData(const SecurityState& security, const InputData& where,
                                      std::string_view data) {
  if (!where.cipher) return std::string(data);
  const auto method = static_cast<CryptMethod>(where.method);
  auto key = objectKey(security, *where.cipher, method);
  if (!key) return key.error();
  return transform(method, *key, data, false);
}

Error encryptObject(const SecurityState& security, Ref ref, Object& obj) {
  return cipherObject(security, ref, obj, true);
}

// --- ciphering in pieces ----------------------------------------------------

namespace {

// How stream data that decryptObject marked is enciphered.
CryptMethod methodOf(const InputData& where) {
  return where.cipher ? static_cast<CryptMethod>(where.method) : CryptMethod::None;
}

}  // namespace

PieceCipher::PieceCipher(CryptMethod method, std::string key, bool encrypt)
    : method_(method), key_(std::move(key)), encrypt_(encrypt) {
  if (method_ == CryptMethod::RC4) rc4_.emplace(key_);
}

Result<PieceCipher> PieceCipher::decipher(const SecurityState& security, const InputData& where) {
  const CryptMethod method = methodOf(where);
  std::string key;
  if (method != CryptMethod::None) {
    auto k = objectKey(security, *where.cipher, method);
    if (!k) return k.error();
    key = std::move(*k);
  }
  PieceCipher c(method, std::move(key), false);
  c.bodyLeft_ = aesBody(where.length);
  return c;
}

Result<PieceCipher> PieceCipher::encipher(const SecurityState& security, Ref ref, const Dict& dict) {
  // Stored plain, as cipherObject leaves them.
  CryptMethod method = CryptMethod::None;
  if (!dict.hasType("XRef") && !(security.encryptRef && *security.encryptRef == ref)) {
    auto m = streamMethod(security, ref, dict);
    if (!m) return m.error();
    method = *m;
  }
  std::string key;
  if (method != CryptMethod::None) {
    auto k = objectKey(security, ref, method);
    if (!k) return k.error();
    key = std::move(*k);
  }
  PieceCipher c(method, std::move(key), true);
  if (method == CryptMethod::AESV2 || method == CryptMethod::AESV3) {
    auto iv = layered(platform::randomBytes(kBlock));
    if (!iv) return iv.error();
    c.iv_ = c.prefix_ = std::move(*iv);
  }
  return c;
}

Result<uint64_t> PieceCipher::decipheredLength(
    const SecurityState& security, const InputData& where,
    const std::function<Result<std::string>(uint64_t, uint64_t)>& read) {
  const CryptMethod method = methodOf(where);
  if (method != CryptMethod::AESV2 && method != CryptMethod::AESV3) return where.length;
  const uint64_t body = aesBody(where.length);
  if (body == 0) return 0;
  // The last block, and the one it chains to (the IV when it is the only one).
  auto tail = read(where.offset + kBlock + body - 2 * kBlock, 2 * kBlock);
  if (!tail) return tail.error();
  auto key = objectKey(security, *where.cipher, method);
  if (!key) return key.error();
  auto last = aesCbcDecrypt(*key, std::string_view(*tail).substr(0, kBlock),
                            std::string_view(*tail).substr(kBlock));
  if (!last) return last.error();
  return body - paddingOf(*last);
}

uint64_t PieceCipher::encipheredLength(uint64_t plainLength) const {
  if (method_ != CryptMethod::AESV2 && method_ != CryptMethod::AESV3) return plainLength;
  return kBlock + (plainLength / kBlock + 1) * kBlock;
}

Result<std::string> PieceCipher::update(std::string_view in) {
  if (method_ == CryptMethod::None) return std::string(in);
  if (rc4_) return rc4_->apply(in);
  if (!encrypt_ && iv_.size() < kBlock) {  // deciphering: the IV comes first
    const size_t n = std::min(kBlock - iv_.size(), in.size());
    iv_.append(in.substr(0, n));
    in.remove_prefix(n);
  }
  if (!encrypt_) {
    const uint64_t n = std::min<uint64_t>(in.size(), bodyLeft_);
    in = in.substr(0, static_cast<size_t>(n));
    bodyLeft_ -= n;
  }
  pending_.append(in);
  const size_t whole = pending_.size() / kBlock * kBlock;
  std::string out = std::move(prefix_);
  prefix_.clear();
  if (whole == 0) return out;
  const std::string_view blocks = std::string_view(pending_).substr(0, whole);
  auto done = layered(encrypt_ ? platform::aesCbcEncrypt(key_, iv_, blocks)
                               : platform::aesCbcDecrypt(key_, iv_, blocks));
  if (!done) return done;
  iv_ = encrypt_ ? done->substr(done->size() - kBlock) : std::string(blocks.substr(whole - kBlock));
  pending_.erase(0, whole);
  if (encrypt_) return out + *done;
  // The last plain block may end in padding: it waits for finish.
  held_ += *done;
  out.append(held_, 0, held_.size() - kBlock);
  held_.erase(0, held_.size() - kBlock);
  return out;
}

Result<std::string> PieceCipher::finish() {
  if (method_ == CryptMethod::None || rc4_) return std::string();
  if (!encrypt_) {
    held_.resize(held_.size() - paddingOf(held_));
    return std::move(held_);
  }
  const size_t pad = kBlock - pending_.size() % kBlock;
  pending_.append(pad, static_cast<char>(pad));
  auto last = layered(platform::aesCbcEncrypt(key_, iv_, pending_));
  if (!last) return last;
  pending_.clear();
  return std::move(prefix_) + *last;
}

}  // namespace sw::pdf
