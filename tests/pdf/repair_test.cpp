// Damaged files: what the reader rebuilds, and what it still refuses.
#include <gtest/gtest.h>

#include "pdf/filters.h"
#include "pdf/reader.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"

namespace sw::pdf {
namespace {

using test::buildPdf;
using test::pageContents;
using test::shared;

// A missing pattern fails the test and returns the text unchanged. Without that check, a case
// could go on with an undamaged file unnoticed.
std::string replaceFirst(std::string s, const std::string& from, const std::string& to) {
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

// Serves to pile up 600 unclosed objects or trailers. With 9 bytes each, that is 5400 bytes, and
// reading to the end from every one would add up to about 1.6 million.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Cuts at the last "startxref" and puts an end marker back, since a file without one is refused
// before any rebuild. The cross-reference table or stream stays in the bytes but nothing points to
// it, which makes this the plain way to force a rebuild.
std::string withoutStartxref(const std::string& bytes) {
  const size_t at = bytes.rfind("startxref");
  return bytes.substr(0, at) + "%%EOF\n";
}

TEST(Repair, RebuildsTheObjectTableOfDamagedFiles) {
  SKIP_WITHOUT_HOST_TOOLS();
  const test::Fixture f = buildPdf(test::twoPages());
  const std::string& good = f.bytes;
  std::string shifted = good;  // every recorded offset three bytes too far
  // Old and new entries have the same width, so the rest of the file does not move. Objects lie
  // much more than three bytes apart, so a changed entry cannot be taken for a later one.
  for (const auto& [num, offset] : f.offsets) {
    char entry[21], wrong[21];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n", offset);
    std::snprintf(wrong, sizeof wrong, "%010zu 00000 n", offset + 3);
    shifted = replaceFirst(shifted, entry, wrong);
  }
  // The inserted line is 27 bytes long. Objects 1 to 3 keep their places, while objects 4 to 6 and
  // the table itself move, so startxref is wrong as well.
  const size_t page4 = f.offsets.at(4);
  const std::string moved = good.substr(0, page4) + "% a comment moves the rest\n" + good.substr(page4);
  const std::string objstm = test::qpdf(good, "--object-streams=generate");
  std::string brokenXrefStream = objstm;
  // Starts from the last /XRef dictionary and steps over the 7 bytes of "stream" and its line feed
  // to the first data byte.
  const size_t data = objstm.find("stream\n", objstm.rfind("/XRef")) + 7;
  // Overwriting in place keeps the file's length, so startxref still leads to the stream and the
  // failure comes from its data.
  brokenXrefStream.replace(data + 2, 8, std::string(8, '\xff'));
  struct Case {
    std::string name, bytes;
  };
  // In "a table off by one" the entry for object 0 is gone but numbering still starts at 0, so
  // object 1 gets the offset of object 2, and so on. The case without a trailer leaves only the
  // objects, so the catalog has to be found among them.
  const std::vector<Case> cases = {
      {"offsets wrong", shifted},
      {"no startxref", withoutStartxref(good)},
      {"startxref outside the file", replaceFirst(good, "startxref\n" + std::to_string(f.xref),
                                                  "startxref\n999999")},
      {"startxref -1", replaceFirst(good, "startxref\n" + std::to_string(f.xref), "startxref\n-1")},
      {"startxref at an object", replaceFirst(good, "startxref\n" + std::to_string(f.xref),
                                              "startxref\n" + std::to_string(f.offsets.at(3)))},
      {"garbage in the table", replaceFirst(good, "0000000000 65535 f", "garbage garbage garb")},
      {"a table off by one", replaceFirst(good, "xref\n0 7\n0000000000 65535 f \n", "xref\n0 6\n")},
      {"an object moved", moved},
      {"no trailer and no startxref", good.substr(0, f.xref) + "%%EOF"},
      {"object streams without startxref", withoutStartxref(objstm)},
      {"object streams with a broken xref stream", brokenXrefStream},
  };
  for (const Case& c : cases) {
    auto doc = readDocument(shared(c.bytes));
    ASSERT_TRUE(doc) << c.name << ": " << doc.error().text();
    EXPECT_TRUE(test::wasRebuilt(*doc)) << c.name;
    EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent) << c.name;
    for (const auto& [num, o] : doc->objects) {
      // Object streams are unpacked during a rebuild too, and must not stay behind as objects of
      // their own.
      const Object* type = o.obj.dict() ? o.obj.dict()->get("Type") : nullptr;
      EXPECT_FALSE(type && (type->isName("ObjStm") || type->isName("XRef"))) << c.name;
    }
  }
}

TEST(Repair, MendsSmallFaultsWithoutARebuild) {
  const std::string good = buildPdf(test::twoPages()).bytes;
  // A single section without an entry for object 0.
  std::string noZero = replaceFirst(good, "xref\n0 7\n0000000000 65535 f \n", "xref\n1 6\n");
  // Here the section header says "1 6", so the six entries still belong to objects 1 to 6 and
  // every offset is right. The same entries under "0 6" call for a rebuild in the test above.
  auto doc = readDocument(shared(noZero));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_FALSE(test::wasRebuilt(*doc));
  EXPECT_EQ(pageContents(*doc), test::kTwoPagesContent);

  // A wrong /Size is corrected.
  doc = readDocument(shared(replaceFirst(good, "/Size 7", "/Size 3")));
  ASSERT_TRUE(doc);
  // Object 6 is the highest number, and /Size is one more than that.
  EXPECT_EQ(*doc->trailer.get("Size"), Object(7));
  // Comparing the whole list also shows that nothing else was repaired.
  EXPECT_EQ(doc->notes, std::vector<std::string>{"trailer /Size corrected to 7"});
}

TEST(Repair, TakesTheNewestDefinitionOfAnObject) {
  const std::string good = buildPdf(test::twoPages()).bytes;
  // An update appended without a usable cross-reference section.
  const std::string update = "5 0 obj\n" + test::streamBody("0 1 0 rg 0 0 5 5 re f") + "\nendobj\n";
  // Object 5 now occurs twice, and the old table, still in the bytes, lists the first one. The
  // rebuild has to prefer the definition that comes later in the file.
  auto doc = readDocument(shared(withoutStartxref(good) + update + "%%EOF\n"));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(pageContents(*doc)[0], "0 1 0 rg 0 0 5 5 re f");
}

TEST(Repair, ObjectsSharingBytesCallForARebuild) {
  // The table places object 7 inside the data of stream 5, where a rebuild
  // sees only stream data.
  auto objects = test::twoPages();
  // The data of stream 5 looks like a complete object 7, so reading it at that offset gives no
  // parse error. Only the overlap with the stream shows that the table is wrong.
  objects[4].body = test::streamBody("7 0 obj\n(inside)\nendobj");
  objects.push_back({7, "(outside)"});
  test::Fixture f = buildPdf(objects);
  char entry[21], inside[21];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n", f.offsets.at(7));
  std::snprintf(inside, sizeof inside, "%010zu 00000 n", f.bytes.find("7 0 obj\n(inside)"));
  // The new entry is as wide as the old one, so no other offset changes.
  const std::string bytes = replaceFirst(f.bytes, entry, inside);
  auto doc = readDocument(shared(bytes));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE(test::wasRebuilt(*doc));
  EXPECT_EQ(doc->objects.at(7).obj, Object(String{"outside", false}));
}

TEST(Repair, FindsTheCatalogByItsType) {
  auto objects = test::twoPages();
  objects[0].body = "<< /Type /Catalog /Pages 2 0 R >>";
  // The table and its offsets are right, but /Root names an object that does not exist. That alone
  // has to start the rebuild, which then picks object 1.
  const std::string bytes = buildPdf(objects, "/Root 9 0 R").bytes;
  auto doc = readDocument(shared(bytes));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE(test::wasRebuilt(*doc));
  EXPECT_EQ(*doc->trailer.get("Root"), Object(Ref{1, 0}));
}

TEST(Repair, RefusesWhatCannotBeRebuilt) {
  auto catalogLast = test::twoPages();
  // Moves object 1 behind the others, so that cutting the file there removes the catalog and
  // leaves objects 2 to 6 whole.
  std::rotate(catalogLast.begin(), catalogLast.begin() + 1, catalogLast.end());
  const test::Fixture last = buildPdf(catalogLast);
  const test::Fixture f = buildPdf(test::twoPages());
  // The cuts below fall inside these objects. Twenty bytes into object 3 is past its 8-byte header
  // and within the dictionary; forty bytes into object 5 is past the 32 bytes before the data, so
  // 8 of the 25 data bytes remain.
  const size_t page3 = f.offsets.at(3), stream5 = f.offsets.at(5);
  // Object 1 starts at 15 and its header takes 8 bytes, so the first bracket is at 23 and the
  // 101st, one over the limit, at 123, the offset in the message.
  const std::string deep = "1 0 obj\n" + std::string(200, '[') + std::string(200, ']') + "\nendobj\n";
  struct Case {
    std::string name, bytes, message;
  };
  const std::vector<Case> cases = {
      {"cut before the catalog", last.bytes.substr(0, last.offsets.at(1)) + "%%EOF\n",
       "pdf: no document catalog found (the file may be cut off or damaged)"},
      {"cut inside an object", f.bytes.substr(0, page3 + 20) + "\n%%EOF\n",
       "pdf: object 3 0 at offset " + std::to_string(page3) +
           ": unterminated dictionary starting at offset " + std::to_string(page3 + 8)},
      {"cut inside a stream", f.bytes.substr(0, stream5 + 40) + "\n%%EOF\n",
       "pdf: object 5 0 at offset " + std::to_string(stream5) + ": stream has no \"endstream\""},
      {"nesting too deep", replaceFirst(f.bytes, "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n", deep),
       "pdf: object 1 0 at offset 15: nesting deeper than the limit of 100 at offset 123"},
      {"only garbage", "%PDF-1.4\nnothing here\n%%EOF\n",
       "pdf: no document catalog found (the file may be cut off or damaged)"},
      // Each header opens a string that never closes, so each read runs to the end.
      {"unclosed strings everywhere", "%PDF-1.4\n" + repeat("1 0 obj (", 600) + "\n%%EOF\n",
       "pdf: the file is too damaged to rebuild: its object headers and trailers lead to "
       "unreadable data"},
      {"unclosed trailers everywhere", "%PDF-1.4\n" + repeat("trailer<<(", 600) + "\n%%EOF\n",
       "pdf: the file is too damaged to rebuild: its object headers and trailers lead to "
       "unreadable data"},
  };
  for (const Case& c : cases) {
    auto doc = readDocument(shared(c.bytes));
    ASSERT_FALSE(doc) << c.name;
    EXPECT_EQ(doc.error().text(), c.message) << c.name;
  }
}

// After a rebuild, a page whose resources cannot be found fails the file
// instead of coming out blank; read through its cross-reference table, the
// same file is taken as it is, as other readers take it.
TEST(Repair, RefusesAPageWhoseResourcesARebuildCannotFind) {
  struct Case {
    // An index into twoPages(), not an object number: 3 selects object 4 and 1 selects object 2,
    // the page tree root. That root's /Resources are inherited, so the error names the first page
    // that uses them.
    size_t object;
    std::string body, message;
  };
  const std::vector<Case> cases = {
      {3, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources << /Font << /F1 9 0 R >> >> >>",
       "pdf: page 2 (object 4 0): its resources /Font /F1 name object 9 0, which the rebuilt object "
       "table does not hold"},
      {1, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] /Resources 8 0 R >>",
       "pdf: page 1 (object 3 0): its resources name object 8 0, which the rebuilt object table does "
       "not hold"},
  };
  for (const Case& c : cases) {
    auto objects = test::twoPages();
    objects[c.object].body = c.body;
    const std::string bytes = buildPdf(objects).bytes;
    EXPECT_TRUE(readDocument(shared(bytes))) << c.message;
    // The same bytes without startxref go through a rebuild, where a missing object may have been
    // lost to the damage.
    auto doc = readDocument(shared(withoutStartxref(bytes)));
    ASSERT_FALSE(doc) << c.message;
    EXPECT_EQ(doc.error().text(), c.message);
  }
}

TEST(Repair, RefusesInputBeyondTheLimits) {
  // Puts the stream under test in object 7 and forces a rebuild. In the default data, the header
  // "8 0 9 2 " takes 8 bytes and places object 8 at offset 0 and object 9 at offset 2, which fits
  // /N 2 /First 8.
  auto objectStream = [](const std::string& dict, const std::string& data = "8 0 9 2 1 2") {
    auto objects = test::twoPages();
    objects.push_back({7, test::streamBody(data, "/Type /ObjStm " + dict)});
    // Object 8 extends object 7, so giving object 7 an /Extends back to 8 closes a loop.
    objects.push_back({8, test::streamBody("8 0 1", "/Type /ObjStm /N 1 /First 4 /Extends 7 0 R")});
    return withoutStartxref(buildPdf(objects).bytes);
  };
  // Keeps startxref intact, so the stream is read as the file's own cross-reference section. Going
  // over a limit is then reported at once and not answered with a rebuild.
  auto xrefStream = [](const std::string& dict) {
    return test::buildPdfWithXrefStream(test::twoPages(), "/Root 1 0 R " + dict).bytes;
  };
  const std::string good = buildPdf(test::twoPages()).bytes;
  // Extra dictionary entries come after the start of the stream object, so this offset is the same
  // for every variant.
  const size_t xrefAt = test::buildPdfWithXrefStream(test::twoPages()).xref;
  struct Case {
    std::string name, bytes, message;
  };
  // For "an object running into the next one", the header is 10 bytes and object 11 starts 2 bytes
  // into the data. Object 10 therefore ends after "[ " and may not borrow the closing bracket. For
  // /Index, the counts of both ranges are added: 8 + 20000000.
  const std::vector<Case> cases = {
      {"objects in an object stream", objectStream("/N 2000000 /First 8"),
       "pdf: object stream 7: /N 2000000 exceeds the limit of 1000000 objects"},
      {"first object's offset", objectStream("/N 2 /First 20000000"),
       "pdf: object stream 7: /First 20000000 exceeds the limit of 16777216"},
      {"a loop of /Extends", objectStream("/N 2 /First 8 /Extends 8 0 R"),
       "pdf: object stream 7: its /Extends chain loops back to object 7"},
      {"object stream offsets out of order", objectStream("/N 2 /First 8", "8 2 9 0 1 2"),
       "pdf: object stream 7: entry 1 of its header does not follow the one before it"},
      {"an object running into the next one", objectStream("/N 2 /First 10", "10 0 11 2 [ 2]"),
       "pdf: object 10 0 in object stream 7: unterminated array starting at offset 10"},
      {"a cross-reference stream's /Size", xrefStream("/Size 20000000 /Index [0 8]"),
       "pdf: cross-reference stream at offset " + std::to_string(xrefAt) +
           " declares 20000000 objects, more than the limit of 10000000"},
      {"a cross-reference stream's /Index", xrefStream("/Index [0 8 100 20000000]"),
       "pdf: cross-reference stream at offset " + std::to_string(xrefAt) +
           " declares 20000008 objects, more than the limit of 10000000"},
      {"cross-reference entries", replaceFirst(good, "xref\n0 7", "xref\n0 20000000"),
       "pdf: 20000000 cross-reference entries exceed the limit of 10000000"},
      // Written back, it would carry numbers that common readers refuse.
      {"an object number",
       withoutStartxref(replaceFirst(good, "xref\n", "8388608 0 obj\n(far)\nendobj\nxref\n")),
       "pdf: object number 8388608 is over the limit of 8388607"},
  };
  for (const Case& c : cases) {
    auto doc = readDocument(shared(c.bytes));
    ASSERT_FALSE(doc) << c.name;
    EXPECT_EQ(doc.error().text(), c.message) << c.name;
  }

  // The stored and decoded sizes, with the limits lowered to keep the test small.
  auto withBomb = test::twoPages();
  // Decodes to 4 + 5000 + 1 = 5005 bytes, five times the lowered limit, while the stored form of
  // the repeated spaces is far smaller.
  withBomb.push_back({7, test::streamBody(flateEncode("8 0 " + std::string(5000, ' ') + "1"),
                                          "/Type /ObjStm /N 1 /First 4 /Filter /FlateDecode")});
  Limits small;
  small.maxDecodedBytes = 1000;
  const std::string bomb = withoutStartxref(buildPdf(withBomb).bytes);
  auto doc = readDocument(shared(bomb), small);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().text(), "pdf: object 7 0 at offset " +
                                    std::to_string(bomb.find("7 0 obj")) +
                                    ": FlateDecode: decoded data exceeds the limit of 1000 bytes");
  // The kind sets an input that is too large apart from one that is broken, which gives
  // ErrorKind::damaged.
  EXPECT_EQ(doc.error().kind(), ErrorKind::limit);
  // A stream over the limit for one read whole is read as the document is,
  // but refused where a step needs it whole.
  small = Limits{};
  // Reading the document does not need the page contents whole, so it succeeds even though both
  // content streams are longer than this.
  small.maxStreamBytes = 10;
  const test::Fixture f = buildPdf(test::twoPages());
  doc = readDocument(shared(f.bytes), small);
  ASSERT_TRUE(doc) << doc.error().text();
  auto content = decodeStream(*doc, *doc->objects.at(5).obj.as<Stream>());
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().text(), "pdf: stream of 25 bytes exceeds the limit of 10 bytes read whole");
  EXPECT_EQ(content.error().kind(), ErrorKind::limit);

  // An object of a thousand numbers passes a lowered memory limit for the
  // objects, whether it is read through the table, by a rebuild or from an
  // object stream.
  std::string numbers = "[";
  // The array takes only 2002 bytes as text, so a limit of 20000 can be passed only if the memory
  // of the parsed objects is counted, not their length in the file.
  for (int i = 0; i < 1000; ++i) numbers += "1 ";
  numbers += "]";
  auto withArray = test::twoPages();
  withArray.push_back({7, numbers});
  auto inStream = test::twoPages();
  inStream.push_back({7, test::streamBody("8 0 " + numbers, "/Type /ObjStm /N 1 /First 4")});
  // Starts again from the defaults, so that the stream limit set above cannot be what refuses
  // these files.
  small = Limits{};
  small.maxObjectBytes = 20000;
  for (const std::string& bytes : {buildPdf(withArray).bytes, withoutStartxref(buildPdf(withArray).bytes),
                                   withoutStartxref(buildPdf(inStream).bytes)}) {
    doc = readDocument(shared(bytes), small);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().text(),
              "pdf: the document's objects take more than the 20000 bytes of memory allowed for them");
    EXPECT_EQ(doc.error().kind(), ErrorKind::limit);
    // With the default limits all three files are read, which shows that the refusal came from the
    // lowered one.
    EXPECT_TRUE(readDocument(shared(bytes)));
  }
}

}  // namespace
}  // namespace sw::pdf
