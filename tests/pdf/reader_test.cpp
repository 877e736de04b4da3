/*
 * Drives readDocument with PDF files assembled in memory and checks the document, the notes or the
 * exact error text that comes back. Inputs mostly start from the same two-page fixture, which then
 * gets another header, end marker, stream length or cross-reference layout, while qpdf supplies
 * forms the fixture builder does not write. Successful reads are often checked twice: by page
 * contents, and by whether the object table was rebuilt, because a rebuild can give the right
 * pages even when the recorded offsets were not followed.
 */
#include "pdf/reader.h"

#include <gtest/gtest.h>

#include "pdf/filters.h"
#include "pdf/stream_data.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"

namespace sw::pdf {
namespace {

using test::buildPdf;
using test::pageContents;
using test::shared;

Result<Document> read(std::string bytes) { return readDocument(shared(std::move(bytes))); }

TEST(Reader, ReadsATextDocument) {
  // No object 7 is written, so /Info dangles. The reader keeps the reference as it stands and
  // notes no repair for it.
  auto f = buildPdf(test::twoPages(), "/Root 1 0 R /Info 7 0 R /ID [<01> <02>]");
  auto doc = read(f.bytes);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->version, "1.4");
  EXPECT_TRUE(doc->classicXref);
  // The table has seven entries, but the free entry 0 does not become an object.
  EXPECT_EQ(doc->objects.size(), 6u);
  EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent);
  EXPECT_EQ(*doc->trailer.get("Size"), Object(7));
  EXPECT_TRUE(doc->trailer.get("ID")->is<Array>());
  EXPECT_EQ(*doc->trailer.get("Info"), Object(Ref{7, 0}));
  const Stream& s = *doc->objects.at(5).obj.as<Stream>();
  ASSERT_TRUE(s.input);  // left in the input, not copied
  // The offset counts from the start of the file and points at the first data byte, past the
  // "stream" line.
  EXPECT_EQ(s.input->offset, f.bytes.find("0 0 1 rg"));
  EXPECT_TRUE(doc->notes.empty()) << doc->notes[0];
}

// Every form qpdf writes: object and cross-reference streams (with the PNG
// predictor), linearized files with their two sections, QDF, no compression.
TEST(Reader, ReadsWhatQpdfWrites) {
  SKIP_WITHOUT_HOST_TOOLS();
  const std::string original = buildPdf(test::twoPages()).bytes;
  struct Case {
    std::string args;
    bool classic;
  };
  // The flag tells which kind of cross-reference section is expected. Generated object streams go
  // with false, since a classic table has no way to point at an object inside a stream.
  for (const Case& c : std::vector<Case>{{"--object-streams=generate", false},
                                         {"--object-streams=generate --compress-streams=n", false},
                                         {"--linearize", true},
                                         {"--linearize --object-streams=generate", false},
                                         {"--qdf", true},
                                         {"--compress-streams=y --decode-level=none", true},
                                         {"--object-streams=preserve --min-version=2.0", true}}) {
    auto doc = read(test::qpdf(original, c.args));
    ASSERT_TRUE(doc) << c.args << ": " << doc.error().text();
    EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent) << c.args;
    EXPECT_EQ(doc->classicXref, c.classic) << c.args;
    EXPECT_FALSE(test::wasRebuilt(*doc)) << c.args << ": " << doc->notes[0];
    for (const auto& [num, o] : doc->objects) {
      const Dict* d = o.obj.dict();
      const Object* type = d ? d->get("Type") : nullptr;
      // Once their contents are taken over, the container objects must be gone from the document.
      // An object without a dictionary or a /Type passes.
      EXPECT_FALSE(type && (type->isName("ObjStm") || type->isName("XRef"))) << c.args << " " << num;
    }
  }
}

// A file whose last "startxref" points at a table cut off after three entries.
std::string tableCutAtTheEnd(const std::string& good) {
  const std::string prefix = good.substr(0, good.find("startxref"));
  // The table header takes 9 bytes and each entry 20, so the table announces seven entries and the
  // file ends after three.
  const std::string cut = good.substr(good.find("xref\n0 7\n"), 9 + 3 * 20) + "%%EOF\n";
  // The offset to write depends on its own number of digits, so each length is tried until it
  // fits. With a prefix of 600 bytes, one digit gives 612 and two give 613, which both have three
  // digits; three give 614, which matches.
  for (size_t digits = 1;; ++digits) {
    const std::string at = std::to_string(prefix.size() + 10 + digits + 1);
    if (at.size() == digits) return prefix + "startxref\n" + at + "\n" + cut;
  }
}

TEST(Reader, RefusesWithTheExactTexts) {
  const std::string good = buildPdf(test::twoPages()).bytes;
  // Only the first line is swapped and its line end stays, so the version text is the one thing
  // wrong.
  auto withHeader = [&](std::string header) { return header + good.substr(good.find('\n')); };
  const size_t startxref = good.find("startxref");
  // Taking 6 bytes off the end removes "%%EOF" and its line feed. "%%EF" is refused because it is
  // no beginning of "%%EOF", whereas the shortened markers in
  // AcceptsBytesBeforeTheHeaderAndCutOffEndMarkers are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "The file could not be opened because it is empty."},
      {"just some text\n%%EOF", "Read: xRefTable failed: no \"%PDF-\" header in the file"},
      {withHeader("%PDF-1.8"), "Read: xRefTable failed: headerVersion: unknown PDF Header Version: 1.8"},
      {withHeader("%PDF-3.0"), "Read: xRefTable failed: headerVersion: unknown PDF Header Version: 3.0"},
      {withHeader("%PDF-1,4"), "Read: xRefTable failed: headerVersion: unknown PDF Header Version: 1,4"},
      {"%PDF-2", "Read: xRefTable failed: headerVersion: unknown PDF Header Version: 2"},
      {"%PDF-1.4", "pdf: the header line \"%PDF-1.4\" has no line end"},
      {"%PDF-1.4 %%EOF", "pdf: the header line \"%PDF-1.4\" has no line end"},
      {good.substr(0, startxref) + "startxref\nabc\n%%EOF\n",
       "Read: xRefTable failed: startxref: no offset after \"startxref\" at offset " +
           std::to_string(startxref)},
      {good.substr(0, good.size() - 6), "pdf: the file does not end with \"%%EOF\" (it may be cut off)"},
      {good + "garbage", "pdf: the file does not end with \"%%EOF\" (it may be cut off)"},
      {good.substr(0, good.size() - 6) + "%%EF", "pdf: the file does not end with \"%%EOF\" (it may be cut off)"},
      {tableCutAtTheEnd(good), "Read: xRefTable failed: readXRefTable: unexpected eof: "
                               "unexpected end of file at offset "},
      {buildPdf(test::twoPages(), "/Root 1 0 R /Encrypt << /Filter /Standard >>").bytes,
       "pdf: damaged encryption data: /V or /R is missing or not an integer"},
  };
  for (const auto& [bytes, message] : cases) {
    auto doc = read(bytes);
    ASSERT_FALSE(doc) << message;
    // For the cut table the expected offset is the length of the file, known only here, so the
    // message in the case stops short of the number.
    if (message.ends_with("offset "))
      EXPECT_EQ(doc.error().text(), message + std::to_string(bytes.size()));
    else
      EXPECT_EQ(doc.error().text(), message);
  }
}

TEST(Reader, AcceptsEveryKnownVersionAndTheCatalogVersion) {
  for (std::string v : {"1.0", "1.1", "1.2", "1.3", "1.4", "1.5", "1.6", "1.7", "2.0"}) {
    auto doc = read(buildPdf(test::twoPages(), "/Root 1 0 R", v).bytes);
    ASSERT_TRUE(doc) << v;
    EXPECT_EQ(doc->version, v);
  }
  struct Case {
    std::string header, catalogVersion, expected;
  };
  // From header 1.4 on, a known catalog version replaces the header's, even when it is lower, as
  // with 2.0 and /1.5. An unknown one such as /9.9 is ignored and the header stands.
  for (const Case& c : std::vector<Case>{{"1.4", "/1.6", "1.6"},
                                         {"1.4", "1.6", "1.6"},  // a number instead of a name
                                         {"1.5", "/1.7.0", "1.7"},
                                         {"1.7", "/2.0", "2.0"},
                                         {"2.0", "/1.5", "1.5"},
                                         {"1.3", "/1.6", "1.3"},  // before 1.4 the header counts
                                         {"1.4", "/9.9", "1.4"}}) {
    auto objects = test::twoPages();
    objects[0].body = "<< /Type /Catalog /Pages 2 0 R /Version " + c.catalogVersion + " >>";
    auto doc = read(buildPdf(objects, "/Root 1 0 R", c.header).bytes);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->version, c.expected) << c.header << " " << c.catalogVersion;
  }
}

TEST(Reader, AcceptsBytesBeforeTheHeaderAndCutOffEndMarkers) {
  const std::string good = buildPdf(test::twoPages()).bytes;
  // The fixture's offsets count from its own header, so with bytes in front the reader has to add
  // their length: after 3001 extra bytes, object 1, recorded at 15, starts at 3016. The string of
  // trailing bytes needs its explicit length 7, as it would otherwise end at the first NUL.
  std::vector<std::string> inputs = {
      "From: someone\r\nSubject: a report\r\n\r\n" + good,
      std::string(3000, 'x') + "\n" + good,
      good + std::string("\n\n\0\0 \r\n", 7),
  };
  const std::string body = good.substr(0, good.size() - 6);
  for (std::string end : {"%%EO", "%%E", "%%", "%", "%%EO\r\n"}) inputs.push_back(body + end);
  for (const auto& bytes : inputs) {
    auto doc = read(bytes);
    ASSERT_TRUE(doc) << doc.error().text();
    EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent);
    EXPECT_FALSE(test::wasRebuilt(*doc));
  }
}

TEST(Reader, ReadsStreamsWhoseLengthIsIndirectWrongOrMissing) {
  // The data holds the word "endstream" itself. A search that stopped at the first one would
  // return only the part up to the opening parenthesis.
  const std::string data = "BT /F1 12 Tf (endstream inside) Tj ET";
  struct Case {
    std::string body;
    bool repaired;
  };
  const std::string n = std::to_string(data.size());
  for (const Case& c : std::vector<Case>{
           {"<< /Length 7 0 R >>\nstream\n" + data + "\nendstream", false},
           {"<< /Length " + n + " >>\nstream\r\n" + data + "\r\nendstream", false},
           {"<< /Length " + n + " >>\nstream\n" + data + "endstream", false},
           {"<< /Length 5 >>\nstream\n" + data + "\nendstream", true},
           {"<< /Length 99999 >>\nstream\n" + data + "\nendstream", true},
           {"<< /Length 8 0 R >>\nstream\n" + data + "\nendstream", true},  // a dangling length
           {"<< >>\nstream\n" + data + "\r\nendstream", true},
       }) {
    auto objects = test::twoPages();
    objects[4].body = c.body;
    // Object 7 holds the true length, 37, in every case, but only the first case refers to it.
    // Number 8 is never defined.
    objects.push_back({7, n});
    auto doc = read(buildPdf(objects).bytes);
    ASSERT_TRUE(doc) << c.body << ": " << doc.error().text();
    const Stream& s = *doc->objects.at(5).obj.as<Stream>();
    EXPECT_EQ(storedBytes(*doc, s).value(), data) << c.body;
    // Whatever the file said, /Length ends up as a direct integer that matches the data, even
    // where it was a correct reference.
    EXPECT_EQ(*s.dict.get("Length"), Object(static_cast<int64_t>(data.size()))) << c.body;
    EXPECT_EQ(doc->notes.size(), c.repaired ? 1u : 0u) << c.body;
  }
}

// A hybrid file: object 8 lives in object stream 9 (`objstmEntries` added to
// its dictionary); the classic table lists it as free, and only the
// cross-reference stream that /XRefStm names knows it. Then the same file
// with its startxref damaged, which a rebuild reads.
struct Hybrid {
  // The two differ only in the number after the last "startxref", so offsets of earlier objects
  // hold for both.
  std::string intact, damaged;
  size_t objstmAt = 0;  // where "9 0 obj" starts
};

Hybrid hybridFile(const std::string& objstmEntries = "") {
  // These four bytes are the object stream's header, saying that object 8 starts at offset 0, and
  // they are what /First 4 skips.
  const std::string members = "8 0 ";
  const std::string objstm = members + "<< /Hidden true >>";
  auto objects = test::twoPages();
  objects[0].body = "<< /Type /Catalog /Pages 2 0 R /Extra 8 0 R >>";
  objects.push_back({9, test::streamBody(objstm, "/Type /ObjStm /N 1 /First 4" + objstmEntries)});
  auto f = buildPdf(objects);
  // Rows of /W [1 2 1]: object 8 is entry 0 of stream 9.
  const std::string rows = std::string("\x02\x00\x09\x00", 4);
  // The cross-reference stream takes the place where the table stood, and the table moves behind
  // it. The objects before that point stay put, so their offsets in the table remain right.
  const size_t stmOffset = f.xref;
  std::string xrefStm = "10 0 obj\n" + test::streamBody(rows, "/Type /XRef /W [1 2 1] /Index [8 1] /Size 11") + "\nendobj\n";
  std::string bytes = f.bytes.substr(0, f.xref) + xrefStm;
  const size_t table = bytes.size();
  std::string tail = f.bytes.substr(f.xref);
  // Eleven is the length of the text searched for, so /XRefStm lands as the first entry of the
  // trailer dictionary.
  tail.replace(tail.find("trailer\n<< "), 11, "trailer\n<< /XRefStm " + std::to_string(stmOffset) + " ");
  // The fixture's startxref still names the old place of the table, which now holds object 10, so
  // it is set to the new one.
  tail.replace(tail.find("startxref\n") + 10, std::to_string(f.xref).size(), std::to_string(table));
  Hybrid out{bytes + tail, bytes + tail, f.offsets.at(9)};
  out.damaged.replace(out.damaged.rfind("startxref\n") + 10, std::to_string(table).size(), "-1");
  return out;
}

TEST(Reader, ReadsAHybridFileThroughItsXRefStm) {
  const Hybrid hybrid = hybridFile();
  // A rebuild takes the table with its stream too, not the table's free entry.
  for (const std::string& file : {hybrid.intact, hybrid.damaged}) {
    auto doc = read(file);
    ASSERT_TRUE(doc) << doc.error().text();
    // Only the damaged copy may need a rebuild; the intact one has to reach object 8 through
    // /XRefStm.
    EXPECT_EQ(test::wasRebuilt(*doc), file == hybrid.damaged);
    EXPECT_EQ(*doc->resolve(*doc->catalog()->get("Extra")).as<Dict>()->get("Hidden"), Object(true));
    // Object stream 9 and cross-reference stream 10 only carry the file's structure and are
    // dropped after use.
    EXPECT_FALSE(doc->objects.count(9));
    EXPECT_FALSE(doc->objects.count(10));
  }
}

// A filter's error names the stream's object and where it starts, as the
// parser's errors do, whether the table or a rebuild found the object.
TEST(Reader, AStreamsDataErrorNamesItsObjectAndOffset) {
  // The stream's plain text is now declared as hex. The characters "8 0 " pass as digits and white
  // space, and the "<" at byte 4 is the first that cannot.
  const Hybrid hybrid = hybridFile(" /Filter /AHx");
  for (const std::string& file : {hybrid.intact, hybrid.damaged}) {
    auto doc = read(file);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().text(), "pdf: object 9 0 at offset " + std::to_string(hybrid.objstmAt) +
                                      ": ASCIIHexDecode: invalid character at byte 4");
    EXPECT_EQ(doc.error().kind(), ErrorKind::damaged);
  }
  // A cross-reference stream that cannot be decoded calls for a rebuild.
  auto f = test::buildPdfWithXrefStream(test::twoPages(), "/Root 1 0 R /Filter /AHx");
  auto doc = read(f.bytes);
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_TRUE(test::wasRebuilt(*doc));
  // The note keeps the error that led to the rebuild, so the cause stays visible although the read
  // succeeds.
  EXPECT_EQ(doc->notes[0], "rebuilt the object table: pdf: object 7 0 at offset " +
                               std::to_string(f.offsets.at(7)) +
                               ": ASCIIHexDecode: invalid character at byte 5");
}

TEST(Reader, FollowsPrevChainsOnceAndBoundsTheirLength) {
  const std::string good = buildPdf(test::twoPages()).bytes;
  const std::string body = good.substr(0, good.find("xref\n0 7"));
  const std::string table = good.substr(good.find("xref\n0 7"), good.find("trailer") - good.find("xref\n0 7"));
  // Sections chained by /Prev; the last one points back at itself.
  auto chain = [&](int sections) {
    std::string out = body;
    // Taken before the table is appended, so the oldest section's /Prev is its own offset.
    size_t previous = out.size();
    out += table + "trailer\n<< /Size 7 /Root 1 0 R /Prev " + std::to_string(previous) + " >>\n";
    for (int i = 1; i < sections; ++i) {
      size_t at = out.size();
      // These newer sections list only the free object 0. The offsets of the real objects and
      // /Root come from the oldest section alone, so the chain must be followed to its end.
      out += "xref\n0 1\n0000000000 65535 f \ntrailer\n<< /Size 7 /Prev " + std::to_string(previous) + " >>\n";
      previous = at;
    }
    return out + "startxref\n" + std::to_string(previous) + "\n%%EOF\n";
  };
  // This sits exactly at the limit, so the section that points back at itself must not be counted
  // a second time.
  auto doc = read(chain(100));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent);
  EXPECT_FALSE(test::wasRebuilt(*doc));
  // One section more is an error for the whole file; the reader does not fall back to a rebuild.
  auto tooLong = read(chain(101));
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().text(),
            "pdf: more than 100 cross-reference sections chained by /Prev (the limit is 100)");
}

}  // namespace
}  // namespace sw::pdf
