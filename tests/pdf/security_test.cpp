/*
 * Checks how an encrypted PDF is opened and how its strings and streams are deciphered and
 * enciphered. In the fixture tests a plain file goes through encrypt, readStored parses the result
 * with its objects still enciphered, and open turns the /Encrypt dictionary and /ID into a
 * SecurityState. That state, together with an object's number and generation, is what
 * decryptObject and encryptObject work from. The SecurityObjects tests skip the file and use a
 * state made by hand, which lets them choose ciphers and damage bytes freely. Since encrypt writes
 * to one path per test, a file has to be read before the next call replaces it.
 */
#include "pdf/security.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>

#include "pdf/file_image.h"
#include "pdf/parser.h"
#include "pdf/rc4.h"
#include "pdf/stream_data.h"
#include "platform/crypto.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

// Encrypted documents come from `qpdf --encrypt`; their objects are read with
// the object parser and deciphered here, and our key is compared with the one
// qpdf reports. qpdf also judges the files we encipher.

namespace sw::pdf {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Expected both when a password is really set and when a changed /U or key makes the empty
// password fail, since the two look the same from the data.
constexpr const char* kNeedsPassword =
    "pdf: this document needs a password to open: please provide the correct password";
constexpr std::string_view kContent = "0 0 m 100 100 l S";
constexpr std::string_view kMetadata = "<x>meta</x>";
constexpr std::string_view kTitle = "Hello, secret world";

std::string hex(std::string_view bytes) {
  std::string out;
  for (char byte : bytes) {
    // A plain char may be signed: byte FC would be -4, and -4 >> 4 is -1, an index before the
    // digits. As unsigned it gives 15 and 12, so "fc".
    const auto c = static_cast<unsigned char>(byte);
    out += "0123456789abcdef"[c >> 4];
    out += "0123456789abcdef"[c & 15];
  }
  return out;
}

// A whole PDF of `objects`, numbered from 1 (the catalog); `trailer` adds
// entries to the trailer.
std::string pdfFile(const std::vector<std::string>& objects, const std::string& trailer) {
  std::vector<test::FixtureObject> numbered;
  // The size is taken before the push, so the first body gets number 1. References inside the
  // bodies rely on this order.
  for (const std::string& body : objects) numbered.push_back({static_cast<uint32_t>(numbered.size() + 1), body});
  return test::buildPdf(numbered, "/Root 1 0 R " + trailer, "1.7").bytes;
}

std::string plainPdf() {
  // The position in this list is the object number: 4 is the page content, 5 the /Info dictionary,
  // 6 the metadata. Tests refer to 4 and 5 by number, so new objects belong at the end.
  return pdfFile({"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R >>",
                  "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                  "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                  test::streamBody(kContent), "<< /Title (" + std::string(kTitle) + ") >>",
                  test::streamBody(kMetadata, "/Type /Metadata /Subtype /XML")},
                 "/Info 5 0 R");
}

// qpdf's standard output; "''" in `args` stands for an empty argument.
std::string qpdfSays(const std::string& args) {
  std::vector<std::string> argv{"qpdf"};
  std::istringstream words(args);
  // Arguments are split at white space, so one that holds a blank, a path included, cannot be
  // passed this way.
  for (std::string w; words >> w;) argv.push_back(w == "''" ? "" : w);
  return test::runHostTool(argv).output;
}

// The file key that qpdf finds with the empty password, in hex.
std::string qpdfKey(const std::string& file) {
  std::smatch m;
  std::string out = test::runHostTool({"qpdf", "--show-encryption-key", "--show-encryption", file}).output;
  // Without a match the result is an empty string, which makes a comparison with a real key fail
  // instead of throwing.
  return std::regex_search(out, m, std::regex("Encryption key = ([0-9a-f]*)")) ? m[1].str() : "";
}

// A file as stored: every object still enciphered, and the trailer.
struct Stored {
  // Its objects are keyed by number; deciphering changes them in place, so a test that needs the
  // stored form again has to read the file again.
  Document doc;
  Dict trailer;
};

// Reads a file with one classic cross-reference section, as qpdf writes it
// with object streams off.
Stored readStored(std::string bytes) {
  Stored s;
  // The bytes move into the source first because `file` below is a view into them, not a copy.
  s.doc.source = memorySource(std::make_shared<const std::string>(std::move(bytes)));
  s.doc.image = std::make_shared<const FileImage>(s.doc.source);
  std::string_view file = s.doc.source->whole;
  // Ten characters are the word "startxref" and its line feed. stoul then stops at the end of the
  // digits, so what follows the offset does no harm.
  size_t xref = std::stoul(std::string(file.substr(file.rfind("startxref") + 10)));
  Lexer lex{file, xref};
  Token t;
  lex.next(t);  // xref
  lex.next(t);  // 0
  lex.next(t);  // count
  // The count includes entry 0, the head of the free list, which the loop passes over as a free
  // entry.
  int64_t count = t.integer;
  lex.skipWhitespace();
  ParseContext context;
  context.length = [](Ref) { return std::nullopt; };
  // Table entries have a fixed 20 bytes, so the position is moved by hand instead of by tokens.
  // After the last entry the lexer stands at "trailer", where reading goes on below.
  for (int64_t i = 0; i < count; ++i, lex.pos += 20) {
    std::string_view entry = file.substr(lex.pos, 20);
    // Ten digits of offset, a blank, five digits of generation and a blank come to 17 characters,
    // so index 17 holds the n or f.
    if (entry[17] != 'n') continue;
    // The offset has leading zeros, and stoul reads base ten by default: "0000000015" is 15, not
    // an octal number.
    auto obj = parseIndirectObject(s.doc, std::stoul(std::string(entry.substr(0, 10))), context);
    EXPECT_TRUE(obj) << obj.error().text();
    // Filed under the number in the object's own header rather than under the table index i.
    if (obj) s.doc.objects[obj->ref.num] = {obj->ref.gen, std::move(obj->obj)};
  }
  lex.next(t);  // trailer
  auto trailer = parseObject(lex, 10);
  EXPECT_TRUE(trailer && trailer->as<Dict>());
  if (trailer && trailer->as<Dict>()) s.trailer = *trailer->as<Dict>();
  return s;
}

// Needs a trailer whose /Encrypt is an indirect reference; a direct dictionary would give a null
// pointer here.
Ref encryptRef(const Stored& s) { return *s.trailer.get("Encrypt")->as<Ref>(); }

const Dict& encryptDict(const Stored& s) {
  return *s.doc.objects.at(encryptRef(s).num).obj.as<Dict>();
}

// The reference goes along because the /Encrypt dictionary's own object must be left out when
// objects are deciphered. No password is passed, so a file opens here just when an empty one fits.
Result<std::shared_ptr<const SecurityState>> open(const Stored& s) {
  return openSecurity(encryptDict(s), s.trailer.get("ID"), encryptRef(s));
}

class Security : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_HOST_TOOLS();
    ASSERT_FALSE(dir_.path.empty());
    test::writeFile(dir_ / "plain.pdf", plainPdf());
  }

  // plain.pdf enciphered by `qpdf --encrypt ARGS --`, streams left uncompressed.
  std::string encrypt(const std::string& args) {
    const std::string out = dir_ / "encrypted.pdf";
    // Removing the old output makes the check below prove that this run of qpdf wrote the file,
    // not an earlier one with other arguments.
    fs::remove(test::fsPath(out));
    // Object streams are off because readStored finds objects through a classic table. With
    // compression off, deciphered stream data can be compared byte for byte with the constants
    // above.
    qpdfSays("--allow-weak-crypto --encrypt " + args +
             " -- --object-streams=disable --compress-streams=n --decode-level=none " + (dir_ / "plain.pdf") +
             " " + out);
    EXPECT_TRUE(fs::exists(test::fsPath(out))) << args;
    return out;
  }

  test::TempFolder dir_;
};

TEST_F(Security, OpensWithEmptyPasswordsAndDeciphersLikeQpdf) {
  struct Case {
    // In qpdf's order: user password, owner password, key length in bits, then options. "'' owner
    // 40" has an empty user password and a 40-bit key.
    std::string args;
    int revision;
  };
  const Case cases[] = {
      {"'' owner 40", 2},
      {"'' owner 128", 3},
      {"'' owner 128 --force-V4", 4},  // RC4 through a /V2 crypt filter
      {"'' owner 128 --use-aes=y", 4},
      {"'' owner 128 --use-aes=y --cleartext-metadata", 4},
      {"'' owner 256 --force-R5", 5},
      {"'' owner 256", 6},
      {"'' owner 256 --cleartext-metadata", 6},
      {"user '' 256 --allow-insecure", 6},  // only the empty owner password opens it
      {"user '' 256 --force-R5 --allow-insecure", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string file = encrypt(c.args);
    Stored s = readStored(test::readWhole(file));
    auto security = open(s);
    ASSERT_TRUE(security) << security.error().text();
    EXPECT_EQ((*security)->revision, c.revision);
    // An equal key shows that the derivation is right in itself, apart from any deciphering done
    // with it.
    EXPECT_EQ(hex((*security)->fileKey), qpdfKey(file));

    int streams = 0;
    s.doc.security = *security;
    for (auto& [num, entry] : s.doc.objects) {
      // The number and generation take part in the key for RC4 and AESV2, so each object must be
      // deciphered under its own reference.
      Ref ref{num, entry.gen};
      ASSERT_FALSE(decryptObject(**security, ref, entry.obj));
      if (const Stream* stream = entry.obj.as<Stream>()) {
        const Object* type = stream->dict.get("Type");
        auto data = storedBytes(s.doc, *stream);
        ASSERT_TRUE(data) << data.error().text();
        EXPECT_EQ(*data, type && type->isName("Metadata") ? kMetadata : kContent);
        ++streams;
      }
    }
    // The page content and the metadata. Without this count the test would also pass if no stream
    // had been recognised and compared.
    EXPECT_EQ(streams, 2);
    const Object* info = s.trailer.get("Info");
    const Object* title = s.doc.objects.at(info->as<Ref>()->num).obj.as<Dict>()->get("Title");
    EXPECT_EQ(title->as<String>()->bytes, kTitle);
    // The /Encrypt dictionary itself is never deciphered.
    EXPECT_EQ(encryptDict(s), encryptDict(readStored(test::readWhole(file))));
  }
}

TEST_F(Security, RefusesDocumentsThatNeedAUserPassword) {
  // Neither password is empty in these files, so the empty one must fail both as user and as owner
  // password, in each revision.
  for (std::string args : {"user owner 40", "user owner 128", "user owner 128 --use-aes=y",
                           "user owner 256 --force-R5", "user owner 256"}) {
    SCOPED_TRACE(args);
    auto security = open(readStored(test::readWhole(encrypt(args))));
    ASSERT_FALSE(security);
    EXPECT_EQ(security.error().text(), kNeedsPassword);
  }
}

// /O and /U for the user password "user" and an empty owner password, made as
// a writer makes them (ISO 32000-1 algorithms 3, 2 and 5); qpdf always puts
// the user password in place of an empty owner password, so it cannot. The
// 56-bit case pins algorithm 3's rehashing of n bytes, which qpdf shares.
struct OwnerlessFile {
  std::string o, u, key;
};

// Revision 2 hashes once and enciphers once; revision 3 adds 50 hash rounds and 19 more RC4
// passes. `n` is the key length in bytes, at most the 16 that MD5 gives. The owner part comes
// first because /O goes into the file key.
OwnerlessFile ownerless(int revision, size_t n, const std::string& id0) {
  // The s suffix keeps all 32 bytes. The tenth is zero, and a string made from a plain literal
  // would end before it.
  const std::string padding =
      "\x28\xBF\x4E\x5E\x4E\x75\x8A\x41\x64\x00\x4E\x56\xFF\xFA\x01\x08"
      "\x2E\x2E\x00\xB6\xD0\x68\x3E\x80\x2F\x0C\xA9\xFE\x64\x53\x69\x7A"s;
  auto md5 = [](std::string_view a, std::string_view b = {}) { return *platform::digest(platform::Digest::MD5, {a, b}); };
  // Gives the key for RC4 pass i, with i XORed into every byte. Pass 0 would leave the key as it
  // is, which is why the first pass is written separately and the loops start at 1.
  auto xored = [](std::string k, int i) {
    for (char& c : k) c = static_cast<char>(c ^ i);
    return k;
  };
  // A password is filled up to 32 bytes from the start of the padding: here 4 letters and 28 bytes
  // of it.
  const std::string user = ("user" + padding).substr(0, 32);
  // /P enters the hash as four bytes, lowest first, so it must stay in step with the "/P -4" that
  // the test writes.
  const std::string p = "\xFC\xFF\xFF\xFF";  // -4

  // An empty password is padding from end to end, so the padding itself is hashed.
  std::string ownerKey = md5(padding);
  // Each round hashes just the first n bytes of the last digest. With n = 16 that is the whole
  // digest, so a mistake here shows only with a shorter key such as n = 7.
  for (int i = 0; revision >= 3 && i < 50; ++i) ownerKey = md5(ownerKey.substr(0, n));
  ownerKey.resize(n);
  std::string o = rc4(ownerKey, user);
  for (int i = 1; revision >= 3 && i <= 19; ++i) o = rc4(xored(ownerKey, i), o);

  // The first file identifier is part of the key, so the file must carry the same id0 in its /ID.
  std::string key = md5(user + o + p, id0);
  for (int i = 0; revision >= 3 && i < 50; ++i) key = md5(key.substr(0, n));
  key.resize(n);
  if (revision == 2) return {o, rc4(key, padding), key};
  std::string u = rc4(key, md5(padding, id0));
  for (int i = 1; i <= 19; ++i) u = rc4(xored(key, i), u);
  // The hash is 16 bytes and /U has 32, so the rest is filled up.
  return {o, u + std::string(16, '\0'), key};
}

TEST_F(Security, RecoversTheUserPasswordThroughAnEmptyOwnerPassword) {
  const std::string id0 = "0123456789abcdef";
  // /V, /R and the key length in bytes: 40, 128 and 56 bits. The user password is "user", so an
  // empty password opens these files just by deciphering /O with the owner key and going on with
  // the user password found there.
  for (auto [v, r, n] : {std::tuple{1, 2, 5}, {2, 3, 16}, {2, 3, 7}}) {
    SCOPED_TRACE(n * 8);
    OwnerlessFile f = ownerless(r, static_cast<size_t>(n), id0);
    std::string encrypt = "<< /Filter /Standard /V " + std::to_string(v) + " /R " + std::to_string(r) +
                          " /Length " + std::to_string(n * 8) + " /P -4 /O <" + hex(f.o) +
                          "> /U <" + hex(f.u) + "> >>";
    std::string file = dir_ / "ownerless.pdf";
    test::writeFile(file, pdfFile({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                             encrypt},
                            "/Encrypt 3 0 R /ID [<" + hex(id0) + "><" + hex(id0) + ">]"));
    ASSERT_EQ(qpdfKey(file), hex(f.key));  // qpdf agrees that the fixture is sound

    auto security = open(readStored(test::readWhole(file)));
    ASSERT_TRUE(security) << security.error().text();
    EXPECT_EQ((*security)->fileKey, f.key);
  }
}

TEST_F(Security, QpdfReadsWhatWeEncipher) {
  for (std::string args : {"'' owner 40", "'' owner 128", "'' owner 128 --use-aes=y", "'' owner 256"}) {
    SCOPED_TRACE(args);
    std::string source = encrypt(args);
    Stored s = readStored(test::readWhole(source));
    auto security = open(s);
    ASSERT_TRUE(security) << security.error().text();

    // Objects 4 (a stream) and 5 (a string) enciphered for their numbers; the
    // /Encrypt dictionary and the /ID copied as they are.
    Object content = Stream{};
    content.as<Stream>()->data = kContent;
    Object info = Dict{};
    info.dict()->set("Title", makeString(std::string(kTitle)));
    // The numbers must be those the objects get in the new file below, where the stream is fourth
    // in the list and the title fifth.
    ASSERT_FALSE(encryptObject(**security, {4, 0}, content));
    ASSERT_FALSE(encryptObject(**security, {5, 0}, info));
    const std::string& title = info.dict()->get("Title")->as<String>()->bytes;
    // If nothing had been enciphered, the later comparison could not tell what went wrong; this
    // stops the test early.
    ASSERT_NE(title, kTitle);
    // Up to revision 4 the file key depends on the first identifier, so the new file must repeat
    // it for qpdf to reach the same key.
    std::string id = hex(s.trailer.get("ID")->as<Array>()->at(0).as<String>()->bytes);
    std::string encryptText = qpdfSays("--show-object=" + std::to_string(encryptRef(s).num) + " " + source);
    std::string file = dir_ / "ours.pdf";
    // The title is written in hex because enciphered bytes can be parentheses or backslashes,
    // which have a meaning inside a literal string.
    test::writeFile(file, pdfFile({"<< /Type /Catalog /Pages 2 0 R >>",
                             "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                             "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
                             test::streamBody(content.as<Stream>()->data),
                             "<< /Title <" + hex(title) + "> >>", encryptText},
                            "/Info 5 0 R /Encrypt 6 0 R /ID [<" + id + "><" + id + ">]"));

    EXPECT_EQ(qpdfSays("--show-object=5 " + file), "<< /Title (" + std::string(kTitle) + ") >>\n");
    EXPECT_EQ(qpdfSays("--show-object=4 --raw-stream-data " + file), kContent);
  }
}

// A hand-made state: AES-128 for strings and streams, RC4 through the crypt
// filter /Other, metadata and embedded files stored plain, /Encrypt in 9 0.
SecurityState handMade() {
  SecurityState s;
  s.version = 4;
  s.revision = 4;
  // 16 bytes, as AES-128 needs. Tests that switch to AESV3 replace it with 32 bytes.
  s.fileKey = "0123456789abcdef";
  s.strings = s.streams = CryptMethod::AESV2;
  s.embeddedFiles = CryptMethod::None;
  s.cryptFilters = {{"StdCF", CryptMethod::AESV2}, {"Other", CryptMethod::RC4}};
  s.encryptMetadata = false;
  s.encryptRef = Ref{9, 0};
  return s;
}

// `dictText` has to be a well-formed dictionary, as the parsed result is used without a check.
Object streamWith(const std::string& dictText, std::string_view data) {
  std::string text = dictText;
  Lexer lex{text};
  auto dict = parseObject(lex, 10);
  Stream s;
  s.dict = *dict->as<Dict>();
  s.data = data;
  return Object(std::move(s));
}

TEST(SecurityObjects, EnciphersWhatTheStreamCallsFor) {
  const SecurityState s = handMade();
  struct Case {
    const char* dict;
    Ref ref;
    bool enciphered;
  };
  // An explicit /Crypt filter goes before the default for the stream's type: /EmbeddedFile alone
  // stays plain, but with /StdCF it is enciphered. In the array case /Crypt takes the parameters
  // at its own index, 0, which name /Other.
  const Case cases[] = {
      {"<< >>", {1, 0}, true},
      {"<< /Type /XRef /ID [<00112233>] >>", {1, 0}, false},  // its strings too
      {"<< /Type /Metadata >>", {1, 0}, false},
      {"<< /Type /EmbeddedFile >>", {1, 0}, false},
      {"<< /Filter /Crypt >>", {1, 0}, false},  // no /Name: Identity
      {"<< /Filter /Crypt /DecodeParms << /Name /Identity >> >>", {1, 0}, false},
      {"<< /Filter [/Crypt /FlateDecode] /DecodeParms [<< /Name /Other >> null] >>", {1, 0}, true},
      {"<< /Type /EmbeddedFile /Filter /Crypt /DecodeParms << /Name /StdCF >> >>", {1, 0}, true},
      {"<< /Note (plain) >>", {9, 0}, false},  // the /Encrypt dictionary's own object
  };
  const std::string plain(100, 'x');
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dict);
    const Object original = streamWith(c.dict, plain);
    Object obj = original;
    ASSERT_FALSE(encryptObject(s, c.ref, obj));
    // Whole objects are compared, so a string enciphered in the dictionary counts as a change just
    // as the data does.
    EXPECT_EQ(obj != original, c.enciphered);
    ASSERT_FALSE(decryptObject(s, c.ref, obj));
    EXPECT_EQ(obj, original);
  }

  // A filter name that the state does not know is an error, not a reason to leave the data as it
  // is. Generation 3 shows that the message names the full reference.
  Object unknown = streamWith("<< /Filter /Crypt /DecodeParms << /Name /Nope >> >>", plain);
  Error e = decryptObject(s, {12, 3}, unknown);
  EXPECT_EQ(e.text(), "pdf: object 12 3: unsupported crypt filter /Nope");
}

TEST(SecurityObjects, RoundTripsStringsInEveryCipherWithAFreshIv) {
  for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2, CryptMethod::AESV3}) {
    SCOPED_TRACE(static_cast<int>(method));
    SecurityState s = handMade();
    s.strings = s.streams = method;
    if (method == CryptMethod::AESV3) s.fileKey = std::string(32, 'k');
    // The sizes lie around the 16-byte AES block, where the padding changes: 15 bytes need one
    // block, 16 already need two.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 1000u}) {
      // The inner string sits in a dictionary in an array, so the round trip also covers nested
      // objects.
      Object original = Array{makeString(std::string(size, 'a')), Dict{}};
      original.as<Array>()->at(1).dict()->set("Nested", makeString("inner"));
      Object once = original, twice = original;
      ASSERT_FALSE(encryptObject(s, {7, 0}, once));
      ASSERT_FALSE(encryptObject(s, {7, 0}, twice));
      // Refers into `once`, so it has to be checked before `once` is deciphered below.
      const std::string& cipher = once.as<Array>()->at(0).as<String>()->bytes;
      if (method == CryptMethod::RC4) {
        EXPECT_EQ(cipher.size(), size);
        EXPECT_EQ(once, twice);
      } else {
        // For 15 bytes 16 + 1 * 16 = 32, for 16 bytes 16 + 2 * 16 = 48: a full last block still
        // gets a block of padding.
        EXPECT_EQ(cipher.size(), 16 + (size / 16 + 1) * 16);  // IV and padded blocks
        EXPECT_NE(once, twice);
      }
      ASSERT_FALSE(decryptObject(s, {7, 0}, once));
      EXPECT_EQ(once, original);
      Object other = twice;  // another object number gives another key
      // A wrong number is not reported as an error; the text just comes out different.
      ASSERT_FALSE(decryptObject(s, {8, 0}, other));
      if (size > 0 && method != CryptMethod::AESV3) {  // AESV3 uses the file key itself
        EXPECT_NE(other, original);
      }
    }
  }
}

TEST(SecurityObjects, ToleratesDamagedAesData) {
  const SecurityState s = handMade();
  // 24 characters, padded to 32, so the cut cases below can end inside the second block.
  Object good = makeString("sixteen bytes!!!and more");
  Object short_ = makeString("0123456789");
  ASSERT_FALSE(encryptObject(s, {1, 0}, good));
  ASSERT_FALSE(encryptObject(s, {1, 0}, short_));
  const std::string cipher = good.as<String>()->bytes;  // IV and two blocks
  std::string badPadding = short_.as<String>()->bytes;  // IV and one block
  // In CBC mode the IV is XORed into the first plain block, so changing one bit of it changes the
  // same bit of the text and nothing else.
  badPadding[15] ^= 1;  // the IV's last byte turns the padding 06 06 06 06 06 06 into 06 ... 07

  struct Case {
    std::string stored;
    std::string plain;
  };
  // The stored lengths are 50, 40, 20, 0 and 32. At 40 the IV, one whole block and 8 loose bytes
  // remain; that block ends in "!", which is no valid padding length, so all 16 characters stay.
  const Case cases[] = {
      {cipher + "\r\n", "sixteen bytes!!!and more"},  // a stray end of line is dropped
      {cipher.substr(0, 40), "sixteen bytes!!!"},       // so is a partial block
      {cipher.substr(0, 20), ""},                       // no whole block after the IV
      {"", ""},                                         // empty strings stay empty
      {badPadding, "0123456789\x06\x06\x06\x06\x06\x07"},  // kept as deciphered
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    Object obj = makeString(c.stored);
    ASSERT_FALSE(decryptObject(s, {1, 0}, obj));
    EXPECT_EQ(obj.as<String>()->bytes, c.plain);
  }
}

// Stream data goes through PieceCipher in pieces of any size and comes out
// as transforming it whole gives, damaged AES data included.
TEST(SecurityObjects, CiphersInPiecesAsWhole) {
  const auto inPieces = [](PieceCipher& c, std::string_view in, size_t piece) {
    std::string out;
    for (size_t at = 0; at < in.size(); at += piece) out += c.update(in.substr(at, piece)).value();
    // finish must be called for empty input too: with AES, a plain text of 0 bytes still becomes
    // an IV and one block of padding, 32 bytes in all.
    return out + c.finish().value();
  };
  for (CryptMethod method : {CryptMethod::RC4, CryptMethod::AESV2, CryptMethod::AESV3}) {
    SecurityState s = handMade();
    s.strings = s.streams = method;
    if (method == CryptMethod::AESV3) s.fileKey = std::string(32, 'k');
    // 100,000 is exactly 6250 blocks, so the long case also ends in a full block of padding.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 100'000u}) {
      std::string plain(size, '\0');
      // The second term shifts the pattern every 251 bytes, so blocks that were lost, doubled or
      // swapped would show.
      for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 7 + i / 251);
      // Pieces of 1 and 7 bytes split the IV and the blocks, 16 matches the block, and 4096 spans
      // many blocks with a shorter last piece.
      for (size_t piece : {1u, 7u, 16u, 4096u}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(method)) + " " + std::to_string(size) + " in " +
                     std::to_string(piece));
        PieceCipher encipher = PieceCipher::encipher(s, {7, 0}, Dict{}).value();
        std::string stored = inPieces(encipher, plain, piece);
        EXPECT_EQ(stored.size(), encipher.encipheredLength(size));
        if (method != CryptMethod::RC4) {
          std::string badPadding = stored;
          // The byte 17 from the end is the last of the block before the final one, or of the IV
          // when there is one block. Changing it spoils the last padding byte: for 15 bytes of
          // text, 01 becomes 00.
          badPadding[badPadding.size() - 17] ^= 1;
          for (const std::string& damaged : {stored + "\r\n", badPadding}) {
            const InputData where{0, damaged.size(), Ref{7, 0}, static_cast<uint8_t>(method)};
            // Damaged data has no plain text to expect, so the result of deciphering it whole is
            // the measure for the pieces.
            const std::string whole = decipherInputData(s, where, damaged).value();
            PieceCipher decipher = PieceCipher::decipher(s, where).value();
            EXPECT_EQ(inPieces(decipher, damaged, piece), whole);
          }
        }
        const InputData where{0, stored.size(), Ref{7, 0}, static_cast<uint8_t>(method)};
        PieceCipher decipher = PieceCipher::decipher(s, where).value();
        EXPECT_EQ(inPieces(decipher, stored, piece), plain);
        const auto read = [&stored](uint64_t offset, uint64_t n) -> Result<std::string> {
          return stored.substr(static_cast<size_t>(offset), static_cast<size_t>(n));
        };
        // With AES the stored length does not settle the plain one, as 0 and 15 bytes are both
        // stored as 32. The end of the data has to be read for its padding.
        EXPECT_EQ(PieceCipher::decipheredLength(s, where, read).value(), size);
      }
    }
  }
}

// Hostile /Encrypt dictionaries, made from sound ones by one change each.
TEST_F(Security, RefusesBrokenEncryptionDictionaries) {
  Stored r4 = readStored(test::readWhole(encrypt("'' owner 128 --use-aes=y")));
  Stored r6 = readStored(test::readWhole(encrypt("'' owner 256")));
  auto setText = [](const char* key, const std::string& text) {
    // Captures by value, since the returned function is stored in the table and runs after `key`
    // and `text` have gone out of scope.
    return [=](Dict& d, Object&) {
      Lexer lex{text};
      d.set(key, *parseObject(lex, 10));
    };
  };
  auto cut = [](const char* key, size_t size) {
    return [=](Dict& d, Object&) { d.get(key)->as<String>()->bytes.resize(size); };
  };
  auto drop = [](const char* key) { return [=](Dict& d, Object&) { d.erase(key); }; };
  auto noId = [](Dict&, Object& id) { id = Object(); };
  // The array is there but its first element is a number, which counts the same as no identifier.
  auto badId = [](Dict&, Object& id) { id = Array{Object(3)}; };
  // Extra bytes after /O or /U must be ignored: an /O of 32 bytes becomes 112 and the file still
  // opens.
  auto padded = [](const char* key) {
    return [=](Dict& d, Object&) { d.get(key)->as<String>()->bytes.append(80, '\0'); };
  };
  // /Perms is one enciphered AES block, so a single changed bit garbles all of it once deciphered.
  auto flipPerms = [](Dict& d, Object&) { d.get("Perms")->as<String>()->bytes[10] ^= 1; };
  auto flipU = [](Dict& d, Object&) { d.get("U")->as<String>()->bytes[0] ^= 1; };

  struct Case {
    Stored* base;
    std::function<void(Dict&, Object&)> change;
    std::string error;  // empty: still opens
  };
  // The messages repeat the value as written: 1099511627776 is 2^40, which would turn into 0 if it
  // were cut to 32 bits. Likewise 4294967296 is one more than /P can hold, while 4294967292 has
  // the same 32 bits as -4. With /R 6 a changed /P leaves the key alone, so it is /Perms that
  // gives it away.
  const Case cases[] = {
      {&r4, setText("Filter", "/Public"), "pdf: unsupported encryption: security handler /Public"},
      {&r4, drop("Filter"), "pdf: unsupported encryption: security handler that is not named"},
      {&r4, setText("V", "3"), "pdf: unsupported encryption: /V 3 with /R 4"},
      {&r4, setText("R", "7"), "pdf: unsupported encryption: /V 4 with /R 7"},
      {&r4, setText("R", "(4)"), "pdf: damaged encryption data: /V or /R is missing or not an integer"},
      {&r4, drop("V"), "pdf: damaged encryption data: /V or /R is missing or not an integer"},
      {&r4, setText("Length", "129"), "pdf: unsupported encryption: key length 129"},
      {&r4, setText("Length", "-8"), "pdf: unsupported encryption: key length -8"},
      {&r4, setText("Length", "1099511627776"),
       "pdf: unsupported encryption: key length 1099511627776"},
      {&r4, setText("Length", "/Big"), "pdf: damaged encryption data: /Length is not an integer"},
      {&r4, setText("Length", "40"), "pdf: unsupported encryption: AESV2 with a 40-bit key"},
      {&r4, setText("Length", "16"), ""},  // in bytes, as some writers give it
      {&r4, drop("Length"), ""},
      {&r4, drop("P"), "pdf: damaged encryption data: /P is missing or out of range"},
      {&r4, setText("P", "4294967296"), "pdf: damaged encryption data: /P is missing or out of range"},
      {&r4, setText("P", "4294967292"), ""},  // -4 written unsigned
      {&r4, cut("O", 31), "pdf: damaged encryption data: /O has 31 bytes, expected 32"},
      {&r4, cut("U", 0), "pdf: damaged encryption data: /U has 0 bytes, expected 32"},
      {&r4, setText("U", "[]"), "pdf: damaged encryption data: /U is missing or not a string"},
      {&r4, padded("O"), ""},
      {&r4, noId, "pdf: damaged encryption data: the document has no file identifier (/ID)"},
      {&r4, badId, "pdf: damaged encryption data: the document has no file identifier (/ID)"},
      {&r4, setText("CF", "5"), "pdf: damaged encryption data: /CF is not a dictionary"},
      {&r4, setText("CF", "<< /StdCF 1 >>"), "pdf: damaged encryption data: crypt filter /StdCF is not a dictionary"},
      {&r4, setText("CF", "<< /StdCF << /CFM /AESV3 >> >>"),
       "pdf: unsupported encryption: crypt filter method /AESV3 with /V 4"},
      {&r4, setText("CF", "<< /StdCF << /CFM 7 >> >>"),
       "pdf: unsupported encryption: crypt filter method that is not a name with /V 4"},
      {&r4, setText("StmF", "/Missing"), "pdf: unsupported encryption: crypt filter /Missing"},
      {&r4, setText("StrF", "(StdCF)"), "pdf: damaged encryption data: /StrF is not a name"},
      {&r4, setText("EncryptMetadata", "false"), kNeedsPassword},  // changes the key
      {&r4, flipU, kNeedsPassword},
      {&r6, setText("CF", "<< /StdCF << /CFM /AESV2 >> >>"),
       "pdf: unsupported encryption: crypt filter method /AESV2 with /V 5"},
      {&r6, setText("R", "4"), "pdf: unsupported encryption: /V 5 with /R 4"},
      {&r6, cut("O", 47), "pdf: damaged encryption data: /O has 47 bytes, expected 48"},
      {&r6, cut("UE", 31), "pdf: damaged encryption data: /UE has 31 bytes, expected 32"},
      {&r6, drop("OE"), "pdf: damaged encryption data: /OE is missing or not a string"},
      {&r6, cut("Perms", 15), "pdf: damaged encryption data: /Perms has 15 bytes, expected 16"},
      {&r6, flipPerms, "pdf: damaged encryption data: /Perms does not match the file key and /P"},
      {&r6, setText("P", "-8"), "pdf: damaged encryption data: /Perms does not match the file key and /P"},
      {&r6, flipU, kNeedsPassword},
      {&r6, padded("U"), ""},
      {&r6, noId, ""},  // revisions 5 and 6 do not use the identifier
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    // The dictionary and the identifier are copied, so a change does not carry over to the next
    // case on the same base.
    Dict encrypt = encryptDict(*c.base);
    Object id = *c.base->trailer.get("ID");
    c.change(encrypt, id);
    // A null object stands for a trailer without /ID and is passed on as a null pointer, which is
    // what a failed lookup in the trailer gives.
    auto security = openSecurity(encrypt, id.isNull() ? nullptr : &id, encryptRef(*c.base));
    if (c.error.empty()) {
      EXPECT_TRUE(security) << security.error().text();
    } else {
      ASSERT_FALSE(security);
      EXPECT_EQ(security.error().text(), c.error);
    }
  }
}

}  // namespace
}  // namespace sw::pdf
