// Files saved more than once: every object must be the version that the
// newest cross-reference entry names, as qpdf reads it.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pdf/lexer.h"
#include "pdf/parser.h"
#include "pdf/reader.h"
#include "pdf/stream_data.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdf {
namespace {

struct Row {
  uint32_t num;
  int type;         // 0 free, 1 in the file, 2 in an object stream
  uint64_t field2;  // offset, or the object stream's number
  uint32_t field3;  // generation, or the index in the object stream
};

// How a table deviates from the form ISO 32000 7.5.4 gives, in ways the
// common readers still take as written.
struct TableStyle {
  std::string name;
  std::string eol = " \n";  // after "offset generation n|f"
  int extraCount = 0;       // added to the subsection's count
  int sizeDelta = 0;        // added to the trailer's /Size
};

// A file built revision by revision; each revision ends with its own
// cross-reference section, chained to the one before by /Prev.
struct Revisions {
  std::string bytes = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
  std::vector<Row> rows;  // of the revision being built
  size_t lastSection = 0;
  // Object number -> where its newest definition in the file lies; objects
  // now in object streams, and object streams themselves, left out.
  std::map<uint32_t, size_t> plain;

  void object(uint32_t num, const std::string& body) {
    rows.push_back({num, 1, bytes.size(), 0});
    plain[num] = bytes.size();
    bytes += std::to_string(num) + " 0 obj\n" + body + "\nendobj\n";
  }

  void objectStream(uint32_t num, const std::vector<std::pair<uint32_t, std::string>>& members) {
    std::string head, data;
    for (uint32_t i = 0; i < members.size(); ++i) {
      head += std::to_string(members[i].first) + " " + std::to_string(data.size()) + " ";
      data += members[i].second + "\n";
      rows.push_back({members[i].first, 2, num, i});
      plain.erase(members[i].first);
    }
    object(num, test::streamBody(head + data, "/Type /ObjStm /N " + std::to_string(members.size()) +
                                                  " /First " + std::to_string(head.size())));
    plain.erase(num);
  }

  void freeObject(uint32_t num) { rows.push_back({num, 0, 0, 0}); }

  std::string prev() const { return lastSection ? " /Prev " + std::to_string(lastSection) : ""; }

  // Ends the revision with a cross-reference stream numbered `self`.
  void xrefStream(uint32_t self, uint32_t size) {
    const size_t at = bytes.size();
    rows.push_back({self, 1, at, 0});
    std::string index, data;
    for (const Row& r : rows) {
      index += std::to_string(r.num) + " 1 ";
      data.push_back(static_cast<char>(r.type));
      for (int s = 24; s >= 0; s -= 8) data.push_back(static_cast<char>((r.field2 >> s) & 0xFF));
      data.push_back(static_cast<char>(r.field3 >> 8));
      data.push_back(static_cast<char>(r.field3 & 0xFF));
    }
    bytes += std::to_string(self) + " 0 obj\n" +
             test::streamBody(data, "/Type /XRef /W [1 4 2] /Index [" + index + "] /Size " +
                                        std::to_string(size) + " /Root 1 0 R" + prev()) +
             "\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    finish(at);
  }

  // Ends the revision with a classic table (type 1 rows only).
  void classicTable(uint32_t size) {
    const size_t at = bytes.size();
    bytes += "xref\n";
    char line[32];
    for (const Row& r : rows) {
      std::snprintf(line, sizeof line, "%u 1\n%010llu 00000 n \n", r.num,
                    static_cast<unsigned long long>(r.field2));
      bytes += line;
    }
    bytes += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R" + prev() +
             " >>\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
    finish(at);
  }

  // Ends the revision as a tool that appends plain objects writes it: one
  // table of every number below `size`, with the objects in object streams
  // and the streams themselves free, the head of the free list at generation
  // 65536, and a trailer without /Prev. `style` bends the table's form.
  void completeTable(uint32_t size, const TableStyle& style) {
    const size_t at = bytes.size();
    bytes += "xref\n0 " + std::to_string(size + style.extraCount) + "\n0000000000 65536 f" + style.eol;
    char entry[32];
    for (uint32_t num = 1; num < size; ++num) {
      auto it = plain.find(num);
      if (it == plain.end()) {
        bytes += "0000000000 00000 f" + style.eol;
        continue;
      }
      std::snprintf(entry, sizeof entry, "%010zu 00000 n", it->second);
      bytes += entry + style.eol;
    }
    bytes += "trailer\n<< /Size " + std::to_string(size + style.sizeDelta) + " /Root 1 0 R >>\nstartxref\n" +
             std::to_string(at) + "\n%%EOF\n";
    finish(at);
  }

  void finish(size_t at) {
    lastSection = at;
    rows.clear();
  }
};

// The first revision: catalog 1, pages 2, page 3 with content 6 direct; the
// font 4 and the field value 5 in object stream 10.
Revisions firstRevision() {
  Revisions r;
  r.object(1, "<< /Type /Catalog /Pages 2 0 R /Value 5 0 R >>");
  r.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  r.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R "
              "/Resources << /Font << /F1 4 0 R >> >> >>");
  r.object(6, test::streamBody("BT /F1 12 Tf 10 10 Td (Hi) Tj ET"));
  r.objectStream(10, {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                      {5, "<< /V (old value) >>"},
                      {7, "<< /Kept true >>"}});
  r.xrefStream(11, 12);
  return r;
}

// What qpdf shows of an object, and for a stream its stored data.
struct Shown {
  Object obj;
  std::optional<std::string> raw;
};

// Every object qpdf lists in the file at `path` but object and
// cross-reference streams, which the reader does not carry.
std::map<uint32_t, Shown> qpdfObjects(const std::string& path) {
  std::map<uint32_t, Shown> out;
  const std::string xref = test::runHostTool({"qpdf", "--show-xref", path}).output;
  for (size_t line = 0; line < xref.size(); line = xref.find('\n', line) + 1) {
    const uint32_t num = static_cast<uint32_t>(std::stoul(xref.substr(line)));
    const std::string object = "--show-object=" + std::to_string(num);
    const std::string shown = test::runHostTool({"qpdf", object, path}).output;
    const bool isStream = shown.starts_with("Object is stream.");
    Lexer lex{shown, isStream ? shown.find('\n') + 1 : 0};
    auto theirs = parseObject(lex, 100);
    EXPECT_TRUE(theirs) << num << ": " << shown;
    if (!theirs) continue;
    const Dict* dict = theirs->as<Dict>();
    if (dict && (dict->hasType("ObjStm") || dict->hasType("XRef"))) continue;
    Shown s{std::move(*theirs), std::nullopt};
    if (isStream) s.raw = test::runHostTool({"qpdf", object, "--raw-stream-data", path}).output;
    out.emplace(num, std::move(s));
  }
  return out;
}

// The reader's objects are qpdf's, streams compared by dictionary (but
// /Length) and stored data.
void expectSameObjects(const Document& doc, const std::map<uint32_t, Shown>& theirs, const std::string& label) {
  EXPECT_GE(theirs.size(), 6u) << label;
  std::vector<uint32_t> ours, listed;
  for (const auto& [num, o] : doc.objects) ours.push_back(num);
  for (const auto& [num, s] : theirs) listed.push_back(num);
  EXPECT_EQ(ours, listed) << label << ": object numbers";
  for (const auto& [num, s] : theirs) {
    auto it = doc.objects.find(num);
    if (it == doc.objects.end()) continue;
    const Object& o = it->second.obj;
    if (!s.raw) {
      EXPECT_EQ(o, s.obj) << label << ": object " << num;
      continue;
    }
    ASSERT_TRUE(o.is<Stream>()) << label << ": object " << num;
    Dict ourDict = o.as<Stream>()->dict, their = *s.obj.as<Dict>();
    ourDict.erase("Length");
    their.erase("Length");
    EXPECT_EQ(Object(ourDict), Object(their)) << label << ": object " << num;
    EXPECT_EQ(storedBytes(doc, *o.as<Stream>()).value(), *s.raw) << label << ": object " << num;
  }
}

// Reads `bytes` ourselves, without a repair, and compares every object with
// qpdf's view of the file.
void expectSameAsQpdf(const std::string& bytes) {
  test::TempFolder dir;
  const std::string path = dir / "in.pdf";
  test::writeFile(path, bytes);
  ASSERT_EQ(test::qpdfProblems(path), "");
  auto doc = readDocument(test::shared(bytes));
  ASSERT_TRUE(doc) << doc.error().text();
  for (const auto& note : doc->notes) ADD_FAILURE() << note;
  expectSameObjects(*doc, qpdfObjects(path), "as read");
}

// The second revision puts the font and the value into a new object stream;
// the old stream stays in the file, still listed, and still holds object 7,
// which no revision changed.
TEST(Revisions, ANewObjectStreamWinsOverAnOldOne) {
  SKIP_WITHOUT_HOST_TOOLS();
  Revisions r = firstRevision();
  r.objectStream(20, {{5, "<< /V () >>"},
                      {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  r.xrefStream(21, 22);
  expectSameAsQpdf(r.bytes);
  auto doc = readDocument(test::shared(r.bytes));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->objects.at(4).obj.as<Dict>()->get("BaseFont"), makeName("Helvetica"));
  EXPECT_EQ(*doc->objects.at(5).obj.as<Dict>()->get("V"), Object(String{"", false}));
  EXPECT_EQ(*doc->objects.at(7).obj.as<Dict>()->get("Kept"), Object(true));
}

// A later classic section defines objects of the old object stream directly.
TEST(Revisions, AClassicSectionOverridesAnObjectStreamEntry) {
  SKIP_WITHOUT_HOST_TOOLS();
  Revisions r = firstRevision();
  r.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  r.object(5, "<< /V (new) >>");
  r.classicTable(12);
  expectSameAsQpdf(r.bytes);
  auto doc = readDocument(test::shared(r.bytes));
  ASSERT_TRUE(doc);
  EXPECT_EQ(*doc->objects.at(4).obj.as<Dict>()->get("BaseFont"), makeName("Times-Roman"));
  EXPECT_EQ(*doc->objects.at(5).obj.as<Dict>()->get("V"), Object(String{"new", false}));
}

// The file with its last "startxref" giving `offset` (by default one that
// points into nothing).
std::string withBrokenStartxref(std::string bytes, const std::string& offset = "1") {
  const size_t at = bytes.rfind("startxref\n") + 10;
  return bytes.replace(at, bytes.find('\n', at) - at, offset);
}

// The same file with its last "startxref" pointing into nothing reads, after
// the rebuild, as the intact file does.
void expectRebuildSameAsIntact(const std::string& bytes) {
  auto intact = readDocument(test::shared(bytes));
  auto rebuilt = readDocument(test::shared(withBrokenStartxref(bytes)));
  ASSERT_TRUE(intact && rebuilt) << (rebuilt ? "" : rebuilt.error().text());
  ASSERT_EQ(rebuilt->notes.size(), 1u);
  EXPECT_TRUE(rebuilt->notes[0].starts_with("rebuilt the object table"));
  ASSERT_EQ(rebuilt->objects.size(), intact->objects.size());
  for (const auto& [num, o] : intact->objects) {
    ASSERT_TRUE(rebuilt->objects.count(num)) << num;
    EXPECT_EQ(rebuilt->objects.at(num).obj, o.obj) << num;
  }
}

// A rebuild still heeds the cross-reference streams it finds: an object
// stream supplies only the objects they list in it, and an object listed as
// free stays gone though an older object stream still holds it. Numbers of
// superseded cross-reference streams are given to later object streams.
TEST(Revisions, ARebuildHeedsTheCrossReferenceStreamsItFinds) {
  Revisions r = firstRevision();
  r.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  r.objectStream(11, {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  r.freeObject(5);
  r.xrefStream(12, 13);
  r.objectStream(12, {{7, "<< /Kept false >>"}});
  r.xrefStream(14, 15);
  expectSameAsQpdf(r.bytes);
  expectRebuildSameAsIntact(r.bytes);
  auto doc = readDocument(test::shared(r.bytes));
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->objects.count(5), 0u);
  EXPECT_EQ(*doc->objects.at(7).obj.as<Dict>()->get("Kept"), Object(false));
}

// A later cross-reference stream takes the number of an object stream that
// still holds objects: those keep coming from that stream, through a rebuild.
TEST(Revisions, AReusedNumberOfALiveObjectStreamIsRebuiltAround) {
  Revisions r = firstRevision();
  r.objectStream(20, {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  r.xrefStream(21, 22);
  r.object(6, test::streamBody("BT /F1 10 Tf 10 10 Td (Hi) Tj ET"));
  r.xrefStream(20, 22);
  auto doc = readDocument(test::shared(r.bytes));
  ASSERT_TRUE(doc) << doc.error().text();
  ASSERT_FALSE(doc->notes.empty());
  EXPECT_TRUE(doc->notes[0].starts_with("rebuilt the object table")) << doc->notes[0];
  EXPECT_EQ(*doc->objects.at(4).obj.as<Dict>()->get("BaseFont"), makeName("Helvetica"));
  EXPECT_EQ(*doc->objects.at(5).obj.as<Dict>()->get("V"), Object(String{"old value", false}));
  EXPECT_EQ(*doc->objects.at(7).obj.as<Dict>()->get("Kept"), Object(true));
  EXPECT_EQ(storedBytes(*doc, *doc->objects.at(6).obj.as<Stream>()).value(), "BT /F1 10 Tf 10 10 Td (Hi) Tj ET");
}

// Damage elsewhere that calls for a rebuild must not bring old versions back:
// the scan takes each object's last definition in the file.
TEST(Revisions, ARebuildKeepsTheNewestVersions) {
  Revisions streams = firstRevision();
  streams.objectStream(20, {{5, "<< /V () >>"}, {4, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}});
  streams.xrefStream(21, 22);
  Revisions classic = firstRevision();
  classic.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
  classic.object(5, "<< /V (new) >>");
  classic.classicTable(12);
  for (const std::string& bytes : {streams.bytes, classic.bytes}) expectRebuildSameAsIntact(bytes);
}

// A last table that cannot be read is passed over by the rebuild, but its
// trailer, the newest in the file, still names the catalog and /Info.
TEST(Revisions, ARebuildTakesTheTrailerOfAnUnreadableLastTable) {
  Revisions r = firstRevision();
  r.object(12, "<< /Title (new) >>");
  r.classicTable(13);
  std::string bytes = r.bytes;
  bytes.replace(bytes.rfind(" 00000 n"), 8, " garbage");
  bytes.replace(bytes.rfind("/Root 1 0 R"), 11, "/Root 1 0 R /Info 12 0 R");
  auto doc = readDocument(test::shared(bytes));
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE(test::wasRebuilt(*doc));
  ASSERT_TRUE(doc->trailer.get("Info"));
  EXPECT_EQ(*doc->trailer.get("Info"), Object(Ref{12, 0}));
}

// A form saved by its first writer with object streams and then twice
// incrementally with cross-reference streams, then by another tool that
// appended plain objects and one complete classic table (completeTable). The
// last revision gives the page's resource dictionary 8, which an object
// stream still holds, a second font; object 7 lives on only in an old object
// stream and is gone.
std::string appendedAfterObjectStreams(const TableStyle& style) {
  Revisions r;
  r.object(1, "<< /Type /Catalog /Pages 2 0 R /Value 5 0 R >>");
  r.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  r.object(3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 6 0 R /Resources 8 0 R >>");
  r.object(6, test::streamBody("BT /F1 12 Tf 10 10 Td (Hi) Tj ET"));
  r.objectStream(10, {{4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>"},
                      {5, "<< /V (first) >>"},
                      {7, "<< /Kept 1 >>"},
                      {8, "<< /Font << /F1 4 0 R >> >>"}});
  r.xrefStream(11, 12);
  r.objectStream(12, {{5, "<< /V (second) >>"}});
  r.xrefStream(13, 14);
  r.object(6, test::streamBody("BT /F1 12 Tf 10 10 Td (Hi) Tj /F2 12 Tf (!) Tj ET"));
  r.objectStream(14, {{7, "<< /Kept 3 >>"}});
  r.xrefStream(15, 16);
  r.object(4, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  r.object(5, "<< /V (newest) >>");
  r.object(8, "<< /Font << /F1 4 0 R /F2 16 0 R >> >>");
  r.object(16, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>");
  r.completeTable(17, style);
  return r.bytes;
}

// The appended table is read as it stands, in every form other readers take
// as written, and a rebuild comes to the same objects: the newest revision,
// as qpdf shows it.
TEST(Revisions, AnAppendedCompleteTableWinsOverTheStreamsBeforeIt) {
  SKIP_WITHOUT_HOST_TOOLS();
  const TableStyle styles[] = {
      {"as written"},
      {"19-byte entries", "\n"},
      {"21-byte entries", " \r\n"},
      {"no blank before CR LF", "\r\n"},
      {"a count one too high", " \n", 1},
      {"/Size too small", " \n", 0, -5},
  };
  for (const TableStyle& style : styles) {
    const std::string bytes = appendedAfterObjectStreams(style);
    test::TempFolder dir;
    const std::string path = dir / "in.pdf";
    test::writeFile(path, bytes);
    const std::map<uint32_t, Shown> theirs = qpdfObjects(path);
    auto doc = readDocument(test::shared(bytes));
    ASSERT_TRUE(doc) << style.name << ": " << doc.error().text();
    EXPECT_FALSE(test::wasRebuilt(*doc)) << style.name << ": " << doc->notes[0];
    expectSameObjects(*doc, theirs, style.name);
    EXPECT_EQ(*doc->objects.at(8).obj.as<Dict>()->get("Font"),
              Object(test::dictOf({{"F1", Object(Ref{4, 0})}, {"F2", Object(Ref{16, 0})}})))
        << style.name;
    EXPECT_EQ(*doc->objects.at(5).obj.as<Dict>()->get("V"), Object(String{"newest", false})) << style.name;

    auto rebuilt = readDocument(test::shared(withBrokenStartxref(bytes)));
    ASSERT_TRUE(rebuilt) << style.name << ": " << rebuilt.error().text();
    EXPECT_TRUE(test::wasRebuilt(*rebuilt)) << style.name;
    expectSameObjects(*rebuilt, theirs, style.name + ", rebuilt");
  }
}

// A linearized file's first-page section stands at the front, its main
// section at the end; with "startxref" damaged the rebuild must still find
// what both list, with and without object streams.
TEST(Revisions, ADamagedLinearizedFileRebuildsToWhatItsSectionsList) {
  SKIP_WITHOUT_HOST_TOOLS();
  for (const char* args : {"--linearize", "--linearize --object-streams=generate"}) {
    const std::string linearized = test::qpdf(appendedAfterObjectStreams({}), args);
    test::TempFolder dir;
    const std::string path = dir / "in.pdf";
    test::writeFile(path, linearized);
    const std::map<uint32_t, Shown> theirs = qpdfObjects(path);
    for (const std::string& offset : {std::string("-1"), std::string("0"), std::to_string(linearized.size() + 9)}) {
      const std::string label = std::string(args) + ", startxref " + offset;
      auto doc = readDocument(test::shared(withBrokenStartxref(linearized, offset)));
      ASSERT_TRUE(doc) << label << ": " << doc.error().text();
      EXPECT_TRUE(test::wasRebuilt(*doc)) << label;
      expectSameObjects(*doc, theirs, label);
    }
  }
}

}  // namespace
}  // namespace sw::pdf
