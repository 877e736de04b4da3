/*
 * Checks the PDF writer from outside by building small documents in memory, writing them and
 * comparing the bytes that come out. Most writer tests go through write(), which renews Info and
 * the file identifier in the document before writeDocument serializes it. The result is then taken
 * apart by a small reader: parseXrefStream decodes the cross-reference stream, and objectText,
 * streamData and packedObjects follow its entries to the objects. Several tests also hand the file
 * to qpdf for a second opinion. The Serialize and Info tests call the lower-level functions
 * directly.
 */
#include "pdf/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <regex>

#include "pdf/info.h"
#include "pdf/serialize.h"
#include "platform/clock.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdf {
namespace {

using test::dictOf;
using test::inflate;
using test::pagesDocument;
using test::qpdfProblemsOf;
using test::streamOf;

constexpr std::time_t kNow = 1700000000;  // 2023-11-14 22:13:20 UTC

// Pins the local zone to UTC so that dates derived from kNow have one known text. SetUp runs
// before each test, so a zone left in TZ by an earlier test such as DatesInTheLocalZone does no
// harm.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    // Windows takes the zone from the system's settings, never from TZ.
    const auto local = platform::localTime(kNow);
    // Skipping inside SetUp keeps the test body from running at all, so no date is compared under
    // another zone.
    if (!local || local->offsetMinutes != 0) GTEST_SKIP() << "the system's time zone is not UTC";
#else
    setenv("TZ", "UTC", 1);
    // The C library takes over a changed TZ for certain once tzset has run.
    tzset();
#endif
  }
};

// Written as a stamped document is: with a renewed Info and /ID.
std::string write(Document& doc, WriteOptions options = {}) {
  // Both updates change doc in place, so a caller can inspect the renewed Info and trailer
  // afterwards even if it ignores the returned bytes.
  EXPECT_TRUE(updateInfo(doc, kNow));
  // The returned Error tests true on failure, the opposite of a Result, hence EXPECT_FALSE here.
  EXPECT_FALSE(updateFileId(doc, kNow, 1234));
  Result<std::string> out = writeDocument(doc, options);
  EXPECT_TRUE(out) << out.error().text();
  // A failed write has already been recorded above; the empty string lets the caller go on without
  // dereferencing a Result that holds no value.
  return out ? *out : std::string();
}

// The cross-reference data of an output, read back independently of the writer.
struct XrefEntry {
  // 0 marks a free entry, 1 an object written plainly in the file, 2 an object packed into an
  // object stream.
  int type = 0;
  // For type 1 the byte offset of the object; for type 2 the number of the object stream that
  // holds it.
  uint64_t field2 = 0;
  // For type 1 the generation; for type 2 the index within the object stream. Object 0, the head
  // of the free list, has 65535 here.
  uint64_t field3 = 0;
};

struct ParsedOutput {
  std::string dict;                     // the cross-reference stream's dictionary
  std::map<uint64_t, XrefEntry> entries;  // object number -> entry
  // Bytes per field, in the order type, field2, field3, as /W gives them.
  std::vector<int> widths;
};

// Returns the object from its "N G obj" line up to, but without, the next "endobj". The offset
// must be that of a type 1 entry; a type 2 entry holds a stream number there instead.
std::string objectText(const std::string& pdf, uint64_t offset) {
  size_t end = pdf.find("endobj\n", offset);
  return pdf.substr(offset, end - offset);
}

std::string streamData(const std::string& objText) {
  // The marker is 8 bytes long, counting both newlines, so the data starts right after it.
  size_t start = objText.find("\nstream\n") + 8;
  // Searching from the back keeps data that happens to contain the marker text from being cut
  // short.
  size_t end = objText.rfind("\nendstream");
  return objText.substr(start, end - start);
}

// Collects each run of digits and treats everything else as a separator, so "0 9" gives 0 and 9. A
// minus sign or decimal point would be lost, so this suits lists of non-negative integers.
std::vector<uint64_t> numbers(const std::string& text) {
  std::vector<uint64_t> result;
  std::regex number("\\d+");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), number); it != std::sregex_iterator(); ++it) {
    result.push_back(std::stoull(it->str()));
  }
  return result;
}

ParsedOutput parseXrefStream(const std::string& pdf) {
  ParsedOutput p;
  std::smatch m;
  // The number after startxref is the offset of the cross-reference stream object, where the
  // reading begins.
  EXPECT_TRUE(std::regex_search(pdf, m, std::regex("startxref\n(\\d+)\n%%EOF\n$")));
  // EXPECT_TRUE does not stop the function, and m[1] has no digits to convert after a failed
  // match.
  if (m.empty()) return p;
  std::string obj = objectText(pdf, std::stoull(m[1].str()));
  // The text still begins with the "N 0 obj" line, which OutputFormByteForByte relies on.
  p.dict = obj.substr(0, obj.find("\nstream\n"));
  std::smatch w, index;
  EXPECT_TRUE(std::regex_search(p.dict, w, std::regex("/W \\[([0-9 ]+)\\]")));
  EXPECT_TRUE(std::regex_search(p.dict, index, std::regex("/Index \\[([0-9 ]+)\\]")));
  for (uint64_t v : numbers(w[1].str())) p.widths.push_back(static_cast<int>(v));
  std::string data = inflate(streamData(obj));
  size_t pos = 0;
  // Reads one big-endian number and moves pos past it, so the bytes 01 02 give 258. Since pos is
  // shared, the calls must follow the order of the fields. A width of 0 reads nothing and gives 0.
  auto field = [&](int width) {
    uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data[pos++]);
    return v;
  };
  std::vector<uint64_t> runs = numbers(index[1].str());
  // /Index holds pairs of first object number and count: "0 9" covers objects 0 to 8. Rows lie in
  // the data in that same order, without numbers of their own.
  for (size_t r = 0; r + 1 < runs.size(); r += 2) {
    for (uint64_t num = runs[r]; num < runs[r] + runs[r + 1]; ++num) {
      XrefEntry e;
      e.type = static_cast<int>(field(p.widths[0]));
      e.field2 = field(p.widths[1]);
      e.field3 = field(p.widths[2]);
      p.entries[num] = e;
    }
  }
  // Leftover bytes would mean that /W or /Index disagrees with the rows actually written.
  EXPECT_EQ(pos, data.size());
  return p;
}

// The objects packed into object streams, by number, from their headers.
std::map<uint64_t, uint64_t> packedObjects(const std::string& pdf, const ParsedOutput& p) {
  std::map<uint64_t, uint64_t> packed;  // object -> its object stream
  for (const auto& [num, e] : p.entries) {
    // An object stream can't itself be packed, so type 1 entries are the ones worth opening.
    if (e.type != 1 || objectText(pdf, e.field2).find("/Type /ObjStm") == std::string::npos) continue;
    std::string obj = objectText(pdf, e.field2);
    std::smatch first;
    std::regex_search(obj, first, std::regex("/First (\\d+)"));
    std::string content = inflate(streamData(obj));
    // /First is the length of the header, which lists pairs of object number and offset. Cutting
    // there keeps digits in the objects themselves out of the list.
    std::vector<uint64_t> header = numbers(content.substr(0, std::stoull(first[1].str())));
    // Even positions hold the object numbers: "2 0 5 40 3 158" in stream 7 maps 2, 5 and 3 to 7.
    for (size_t i = 0; i < header.size(); i += 2) packed[header[i]] = num;
  }
  return packed;
}

// PDF numbers have no exponent form, so 1e20 is spelled out in full. Values that round to zero
// lose their minus sign, and NaN and infinity, which PDF can't express, come out as zero.
TEST(Serialize, RealsInFixedPointWithTwelveDecimals) {
  const std::pair<double, const char*> cases[] = {
      {0.3, "0.300000000000"},
      {612, "612.000000000000"},
      {-2.5, "-2.500000000000"},
      {-0.0, "0.000000000000"},
      {-1e-15, "0.000000000000"},
      {1e20, "100000000000000000000.000000000000"},
      {1.0 / 3, "0.333333333333"},
      {std::nan(""), "0.000000000000"},
      {std::numeric_limits<double>::infinity(), "0.000000000000"},
  };
  for (const auto& [value, text] : cases) {
    std::string out;
    appendReal(out, value);
    EXPECT_EQ(out, text) << value;
  }
}

// Names escape "#", delimiters and bytes outside printable ASCII as two hex digits. In strings, a
// control byte without a short escape takes three octal digits, so the "7" after \001 can't be
// read as part of it. The C++ literal is split at the same place because "\x017" would be a single
// escape.
TEST(Serialize, NamesAndStringsEscaped) {
  const std::pair<Object, const char*> cases[] = {
      {makeName("Type"), "/Type"},
      {makeName("A B#C/D(E)"), "/A#20B#23C#2FD#28E#29"},
      {makeName(std::string("\xE9\x7F\x01", 3)), "/#E9#7F#01"},
      {makeName(""), "/"},
      {makeString("a(b)c\\d"), "(a\\(b\\)c\\\\d)"},
      {makeString(std::string("\r\n\t\x01" "7\xFF", 6)), "(\\r\\n\\t\\0017\xFF)"},
      {Object(String{"\x01\xAB", true}), "<01AB>"},
      {Object(Array{1, true, Null{}, Ref{3, 1}}), "[1 true null 3 1 R]"},
  };
  for (const auto& [object, text] : cases) {
    std::string out;
    appendObject(out, object);
    EXPECT_EQ(out, text);
  }
}

TEST(Serialize, KeysInByteOrderAndStreamLengthInItsPlace) {
  Dict d = dictOf({{"b", 1}, {"Type", makeName("X")}, {"Length", Ref{9, 0}}, {"A", 2.5}});
  std::string plain, stream;
  // The callback turns down each reference, so the /Length entry pointing to 9 0 disappears from
  // the dictionary. appendStreamDict puts the given length, 42, in place of that reference and at
  // its sorted position. Byte order puts capitals before small letters, hence /b last.
  appendObject(plain, Object(d), [](Ref) { return false; });
  appendStreamDict(stream, d, 42);
  EXPECT_EQ(plain, "<</A 2.500000000000 /Type /X /b 1>>");
  EXPECT_EQ(stream, "<</A 2.500000000000 /Length 42 /Type /X /b 1>>");
  std::string noLength;
  appendStreamDict(noLength, dictOf({{"Filter", makeName("FlateDecode")}}), 7);
  EXPECT_EQ(noLength, "<</Filter /FlateDecode /Length 7>>");
}

TEST_F(UtcZone, OutputFormByteForByte) {
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(1);  // 1 catalog, 2 pages, 3 font, 4 content, 5 page
  // One fractional number among integers shows that integers stay as they are while 612.5 gets
  // twelve decimals.
  doc.find({5, 0})->as<Dict>()->set("MediaBox", Array{0, 0, 612.5, 792});
  doc.version = "1.7";
  std::string pdf = write(doc);
  std::string producer = doc.find({6, 0})->as<Dict>()->get("Producer")->as<String>()->bytes;
  EXPECT_TRUE(std::regex_match(producer, std::regex("sealwick \\d+\\.\\d+\\.\\d+")));

  // The plain objects come in the order 1, 6, 4, and then object stream 7. Its /First of 15 is the
  // length of the header line "2 0 5 40 3 158" with its newline.
  const std::string head =
      "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<</Pages 2 0 R /Type /Catalog>>\nendobj\n"
      "6 0 obj\n<</CreationDate (D:20231114221320+00'00') /ModDate (D:20231114221320+00'00') "
      "/Producer (" + producer + ")>>\nendobj\n"
      "4 0 obj\n<</Length 37>>\nstream\nBT /F1 24 Tf 72 720 Td (Page 1) Tj ET\nendstream\nendobj\n"
      "7 0 obj\n<</Filter /FlateDecode /First 15 /Length ";
  ASSERT_EQ(pdf.substr(0, head.size()), head);

  ParsedOutput x = parseXrefStream(pdf);
  EXPECT_EQ(x.widths, (std::vector<int>{1, 2, 2}));  // the xref stream's offset needs two bytes
  EXPECT_TRUE(x.dict.starts_with("8 0 obj\n<</Filter /FlateDecode /ID [<"));
  EXPECT_NE(x.dict.find("/Index [0 9] /Info 6 0 R /Length "), std::string::npos);
  EXPECT_TRUE(x.dict.ends_with("/Root 1 0 R /Size 9 /Type /XRef /W [1 2 2]>>"));
  // This must come before the lookups below, because operator[] on a map inserts an entry for a
  // number that is absent.
  ASSERT_EQ(x.entries.size(), 9u);
  EXPECT_EQ(x.entries[0].type, 0);
  EXPECT_EQ(x.entries[0].field3, 65535u);
  for (uint64_t num : {1u, 4u, 6u, 7u, 8u}) {
    ASSERT_EQ(x.entries[num].type, 1) << num;
    EXPECT_EQ(objectText(pdf, x.entries[num].field2).substr(0, 8), std::to_string(num) + " 0 obj\n");
  }
  const std::pair<uint64_t, uint64_t> packed[] = {{2, 0}, {5, 1}, {3, 2}};  // in walk order
  for (auto [num, index] : packed) {
    EXPECT_EQ(x.entries[num].type, 2) << num;
    EXPECT_EQ(x.entries[num].field2, 7u);
    EXPECT_EQ(x.entries[num].field3, index);
  }
  // The header offsets count from /First: the page tree root takes 40 bytes with its newline, so
  // object 5 starts at 40; the page takes 118, so object 3 starts at 158.
  EXPECT_EQ(inflate(streamData(objectText(pdf, x.entries[7].field2))),
            "2 0 5 40 3 158\n"
            "<</Count 1 /Kids [5 0 R] /Type /Pages>>\n"
            "<</Contents 4 0 R /MediaBox [0 0 612.500000000000 792] /Parent 2 0 R "
            "/Resources <</Font <</F1 3 0 R>>>> /Type /Page>>\n"
            "<</BaseFont /Helvetica /Subtype /Type1 /Type /Font>>\n");
  EXPECT_TRUE(pdf.ends_with("\nendstream\nendobj\nstartxref\n" +
                            std::to_string(x.entries[8].field2) + "\n%%EOF\n"));
  EXPECT_EQ(qpdfProblemsOf(pdf), "");
}

TEST_F(UtcZone, HeaderTakesTheDocumentVersion) {
  Document doc = pagesDocument(1);
  doc.version = "1.4";
  EXPECT_TRUE(write(doc).starts_with("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));
}

TEST_F(UtcZone, ObjectStreamsHoldAtMostHundredObjects) {
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(250);  // the root, 250 pages and the font: 252 packed
  std::string pdf = write(doc);
  ParsedOutput x = parseXrefStream(pdf);
  std::map<uint64_t, int> perStream;
  for (auto [num, stream] : packedObjects(pdf, x)) ++perStream[stream];
  std::vector<int> sizes;
  for (auto [stream, n] : perStream) sizes.push_back(n);
  // Both maps are sorted by number, so the sizes come in the order of the stream numbers, with the
  // remainder of 252 in the last.
  EXPECT_EQ(sizes, (std::vector<int>{100, 100, 52}));
  EXPECT_EQ(qpdfProblemsOf(pdf), "");
  test::TempFolder dir;
  const std::string path = dir / "p.pdf";
  test::writeFile(path, pdf);
  EXPECT_EQ(test::runHostTool({"qpdf", "--show-npages", path}).output, "250\n");
}

// An object's place depends on how it is reached. The annotation hangs from both a page and the
// catalog's AcroForm and is still packed, while the outline item stays plain although it points to
// a page.
TEST_F(UtcZone, PacksPageTreeAndStructureTreeObjectsOnly) {
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(2);  // pages 5 and 7
  Dict* catalog = doc.find({1, 0})->as<Dict>();
  Ref annot = *doc.add(dictOf({{"Type", makeName("Annot")}, {"Subtype", makeName("Widget")},
                              {"Rect", Array{0, 0, 10, 10}}, {"FT", makeName("Btn")},
                              {"T", makeString("box")}, {"P", Ref{5, 0}}}));
  doc.find({5, 0})->as<Dict>()->set("Annots", Array{annot});
  Ref older{doc.add(Object(Array{1, 2}))->num, 0};
  // Object streams hold objects of generation 0, so this array has to stay plain even though page
  // 7 refers to it. The key in doc.objects and the reference must carry the same generation to
  // match.
  doc.objects[older.num].gen = 3;
  older.gen = 3;
  doc.find({7, 0})->as<Dict>()->set("Extra", older);
  Ref element = *doc.add(dictOf({{"Type", makeName("StructElem")}, {"S", makeName("P")},
                                {"Pg", Ref{5, 0}}, {"K", 0}}));
  Ref structRoot = *doc.add(dictOf({{"Type", makeName("StructTreeRoot")}, {"K", element}}));
  // Added empty first, because the item needs a reference to its parent before the parent can name
  // the item.
  Ref outlines = *doc.add(Dict{});
  Ref item = *doc.add(dictOf({{"Title", makeString("One")}, {"Parent", outlines},
                             {"Dest", Array{Ref{5, 0}, makeName("Fit")}}}));
  *doc.find(outlines) = dictOf({{"Type", makeName("Outlines")}, {"First", item}, {"Last", item}, {"Count", 1}});
  Ref names = *doc.add(dictOf({{"Dests", Ref{0, 0}}}));
  catalog->set("StructTreeRoot", structRoot);
  catalog->set("Outlines", outlines);
  catalog->set("AcroForm", dictOf({{"Fields", Array{annot}}}));
  catalog->set("Names", names);

  std::string pdf = write(doc);
  ParsedOutput x = parseXrefStream(pdf);
  std::map<uint64_t, uint64_t> packed = packedObjects(pdf, x);
  // Reached from the pages or the structure tree: packed, whoever else refers to them.
  for (uint32_t num : {2u, 3u, 5u, 7u, annot.num, element.num, structRoot.num}) {
    EXPECT_TRUE(packed.contains(num)) << num;
    EXPECT_EQ(x.entries[num].type, 2) << num;
  }
  // The catalog's other entries, streams and other generations: plain.
  for (uint32_t num : {1u, 4u, 6u, outlines.num, item.num, names.num, older.num}) {
    EXPECT_FALSE(packed.contains(num)) << num;
    EXPECT_EQ(x.entries[num].type, 1) << num;
  }
  EXPECT_NE(pdf.find(std::to_string(older.num) + " 3 obj\n[1 2]\nendobj\n"), std::string::npos);
  EXPECT_EQ(qpdfProblemsOf(pdf), "");
}

TEST_F(UtcZone, WritesOnlyWhatTheTrailerReaches) {
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(1);
  Ref length = *doc.add(Object(999));
  Ref content{4, 0};
  // The stream's length becomes an indirect object with a wrong value. The writer puts the true
  // length, 37, directly in the dictionary, which leaves the length object unreferenced and so
  // unwritten.
  doc.find(content)->as<Stream>()->dict.set("Length", length);
  Ref unused = *doc.add(dictOf({{"Unused", true}}));
  Ref linearized = *doc.add(dictOf({{"Linearized", 1}, {"L", 1000}}));
  Ref oldObjStm = *doc.add(streamOf("junk", dictOf({{"Type", makeName("ObjStm")}, {"N", 1}, {"First", 2}})));
  Ref oldXref = *doc.add(streamOf("junk", dictOf({{"Type", makeName("XRef")}})));
  Ref nothing = *doc.add(Object());
  Dict* page = doc.find({5, 0})->as<Dict>();
  page->set("Dangling", Ref{9999, 0});
  page->set("Nothing", nothing);
  // In an array a null has to stay, since dropping it would shift the elements after it. Old
  // object streams and cross-reference streams are replaced by null even though the page refers to
  // them.
  page->set("OldStreams", Array{oldObjStm, oldXref, nothing});
  std::string pdf = write(doc);

  ParsedOutput x = parseXrefStream(pdf);
  for (uint32_t num : {length.num, unused.num, linearized.num, oldObjStm.num, oldXref.num, nothing.num}) {
    EXPECT_FALSE(x.entries.contains(num)) << num;
  }
  EXPECT_EQ(pdf.find("junk"), std::string::npos);
  EXPECT_NE(pdf.find("4 0 obj\n<</Length 37>>\nstream\n"), std::string::npos);
  // Two steps: the entry of page 5 gives the number of its object stream, and the entry of that
  // stream gives its offset.
  std::string pages = inflate(streamData(objectText(pdf, x.entries[x.entries[5].field2].field2)));
  // Entries that would only say null are left out.
  EXPECT_EQ(pages.find("/Dangling"), std::string::npos);
  EXPECT_EQ(pages.find("/Nothing"), std::string::npos);
  EXPECT_NE(pages.find("/OldStreams [null null null]"), std::string::npos);
  EXPECT_EQ(qpdfProblemsOf(pdf), "");
}

TEST_F(UtcZone, ClassicTableForm) {
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(1);
  WriteOptions options;
  options.classicTable = true;
  std::string pdf = write(doc, options);
  EXPECT_EQ(pdf.find("ObjStm"), std::string::npos);
  EXPECT_EQ(pdf.find("XRef"), std::string::npos);

  // Without object or cross-reference streams the highest number is 6, the Info object, so the
  // table has 7 rows counting object 0.
  std::string table = "xref\n0 7\n0000000000 65535 f \n";
  for (int num = 1; num <= 6; ++num) {
    size_t at = pdf.find("\n" + std::to_string(num) + " 0 obj\n");
    ASSERT_NE(at, std::string::npos) << num;
    char line[32];
    // The match starts at the newline before the object, hence at + 1. Each row must be exactly 20
    // bytes, which the space before the newline makes up.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", at + 1);
    table += line;
  }
  // "startxref" ends in the same text but comes after the table, so the first match is the table
  // itself.
  size_t xrefAt = pdf.find("xref\n");
  ASSERT_NE(xrefAt, std::string::npos);
  EXPECT_EQ(pdf.substr(xrefAt, table.size()), table);
  std::regex trailer(
      "trailer\n<</ID \\[<[0-9A-F]{32}> <[0-9A-F]{32}>\\] /Info 6 0 R /Root 1 0 R /Size 7>>\n"
      "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n$");
  EXPECT_TRUE(std::regex_search(pdf, trailer)) << pdf.substr(xrefAt);
  EXPECT_EQ(qpdfProblemsOf(pdf), "");
}

// Calls writeDocument directly because write() expects success. The 150 nested arrays go well past
// the limit of 100 levels, and the error names the object in which they sit.
TEST(Writer, RefusesWhatItCannotWrite) {
  Document noRoot;
  EXPECT_EQ(writeDocument(noRoot, {}).error().text(), "pdf: the trailer's /Root is not a reference to a catalog");
  Document deep = pagesDocument(1);
  Object nested(Array{});
  for (int i = 0; i < 150; ++i) nested = Object(Array{nested});
  deep.find({5, 0})->as<Dict>()->set("Deep", nested);
  EXPECT_EQ(writeDocument(deep, {}).error().text(), "pdf: object 5 0 nests deeper than 100 levels");
}

// POSIX zones give the hours to add to local time to reach UTC, so the sign is reversed: "<+08>-8"
// is eight hours ahead, and 22:13:20 becomes 06:13:20 the next day.
TEST(Info, DatesInTheLocalZone) {
  const std::pair<const char*, const char*> zones[] = {
      {"UTC", "D:20231114221320+00'00'"},
      {"<+08>-8", "D:20231115061320+08'00'"},
      {"<-0530>5:30", "D:20231114164320-05'30'"},
  };
  for (const auto& [zone, date] : zones) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows takes the zone from the system's settings, never from TZ";
#else
    setenv("TZ", zone, 1);
    tzset();
#endif
    EXPECT_EQ(pdfDate(kNow), date) << zone;
  }
}

TEST_F(UtcZone, InfoKeepsCreationDateAndRenewsTheRest) {
  Document doc = pagesDocument(1);
  Ref info = *doc.add(dictOf({{"Title", makeString("Report")},
                             {"CreationDate", makeString("D:19990101000000Z")},
                             {"ModDate", makeString("D:19990101000000Z")},
                             {"Producer", makeString("someone else")}}));
  doc.trailer.set("Info", info);
  write(doc);
  auto made = [](const Document& d) { return d.resolve(*d.trailer.get("Info")).as<Dict>(); };
  EXPECT_EQ(*doc.trailer.get("Info"), Object(info));
  // The Producer holds a version number, so it is compared with itself here and its prefix is
  // checked separately below.
  EXPECT_EQ(*doc.find(info), Object(dictOf({{"Title", makeString("Report")},
                                            {"CreationDate", makeString("D:19990101000000Z")},
                                            {"ModDate", makeString("D:20231114221320+00'00'")},
                                            {"Producer", *made(doc)->get("Producer")}})));
  EXPECT_TRUE(made(doc)->get("Producer")->as<String>()->bytes.starts_with("sealwick "));

  Document none = pagesDocument(1);
  write(none);
  ASSERT_NE(made(none), nullptr);
  // An Info made from nothing holds just CreationDate, ModDate and Producer.
  EXPECT_EQ(made(none)->size(), 3u);
  EXPECT_EQ(*made(none)->get("CreationDate"), makeString("D:20231114221320+00'00'"));
}

TEST_F(UtcZone, FileIdentifier) {
  // Builds the same document anew for each call, so results differ by the given /ID and time
  // alone. A null id leaves the trailer without /ID.
  auto idAfterWriting = [](Object id, std::time_t now) -> Result<Array> {
    Document doc = pagesDocument(1);
    if (!id.isNull()) doc.trailer.set("ID", id);
    if (Error e = updateFileId(doc, now, 1234)) return e;
    return *doc.trailer.get("ID")->as<Array>();
  };
  Object old = makeString("first-element-16");
  Result<Array> fresh = idAfterWriting(Null{}, kNow);
  ASSERT_TRUE(fresh);
  ASSERT_EQ(fresh->size(), 2u);
  EXPECT_EQ((*fresh)[0], (*fresh)[1]);
  EXPECT_EQ((*fresh)[0].as<String>()->bytes.size(), 16u);  // MD5, written as 32 hex digits
  EXPECT_TRUE((*fresh)[0].as<String>()->hex);

  // The first element survives, and a lone element is accepted and completed. The second equals
  // that of the fresh identifier, so it doesn't depend on the old /ID.
  for (const Array& given : {Array{old, makeString("second")}, Array{old}}) {
    Result<Array> kept = idAfterWriting(given, kNow);
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)[0], old);
    EXPECT_EQ((*kept)[1], (*fresh)[1]);
  }
  Result<Array> later = idAfterWriting(Array{old, old}, kNow + 1);
  EXPECT_NE((*later)[1], (*fresh)[1]);  // the second element changes with the time of writing

  EXPECT_EQ(idAfterWriting(Array{old, old, old}, kNow).error().text(),
            "pdf: the trailer's /ID has 3 elements instead of 2");
  EXPECT_EQ(idAfterWriting(Array{}, kNow).error().text(),
            "pdf: the trailer's /ID has 0 elements instead of 2");
  EXPECT_EQ(idAfterWriting(Array{1, 2}, kNow).error().text(),
            "pdf: the trailer's /ID holds something other than strings");
}

}  // namespace
}  // namespace sw::pdf
