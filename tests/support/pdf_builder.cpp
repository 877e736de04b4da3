/*
 * Builds PDFs in two ways: as file bytes, where offsets are noted while the text grows, and as
 * Document objects filled in memory. buildPdf writes the objects and a classic table, and
 * buildPdfWithXrefStream reuses its result, cutting that table off and putting a stream in its
 * place. The remaining helpers make the parts that go into such documents, or read a document
 * back, as pageContents does, so that its pages can be compared with what was put in.
 */
#include "support/pdf_builder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "pdf/filters.h"
#include "pdf/parser.h"

namespace sw::test {

using namespace sw::pdf;

Fixture buildPdf(const std::vector<FixtureObject>& objects, const std::string& trailer,
                 const std::string& version) {
  Fixture f;
  f.bytes = "%PDF-" + version + "\n%\xE2\xE3\xCF\xD3\n";
  uint32_t highest = 0;
  std::map<uint32_t, uint16_t> gens;
  for (const FixtureObject& o : objects) {
    // The offset is taken before the object's first byte is added, so it points at the "N" of "N G
    // obj". A number given twice has both bodies written, but the table knows just the later one.
    f.offsets[o.num] = f.bytes.size();
    gens[o.num] = o.gen;
    f.bytes += std::to_string(o.num) + " " + std::to_string(o.gen) + " obj\n" + o.body + "\nendobj\n";
    highest = std::max(highest, o.num);
  }
  f.xref = f.bytes.size();
  // Entry 0 heads the list of free objects, with generation 65535. /Size and the count here are
  // one more than the highest number because entry 0 is counted as well.
  f.bytes += "xref\n0 " + std::to_string(highest + 1) + "\n0000000000 65535 f \n";
  char line[32];
  for (uint32_t n = 1; n <= highest; ++n) {
    auto it = f.offsets.find(n);
    if (it == f.offsets.end()) {
      f.bytes += "0000000000 00000 f \n";
    } else {
      // A table entry has to be exactly 20 bytes, since readers find entry n by multiplying: 10
      // digits, a space, 5 digits, a space, the letter, then a space and a newline as the two-byte
      // line end. Offset 15 becomes "0000000015 00000 n".
      std::snprintf(line, sizeof line, "%010zu %05u n \n", it->second, unsigned{gens[n]});
      f.bytes += line;
    }
  }
  f.bytes += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + trailer + " >>\nstartxref\n" +
             std::to_string(f.xref) + "\n%%EOF\n";
  return f;
}

Fixture buildPdfWithXrefStream(const std::vector<FixtureObject>& objects, const std::string& dict,
                               const std::string& version) {
  Fixture f = buildPdf(objects, "", version);
  // Cuts off everything from "xref" on, so the stream object starts at the very offset the table
  // had and f.xref stays right.
  f.bytes.resize(f.xref);
  uint32_t highest = 0;
  for (const FixtureObject& o : objects) highest = std::max(highest, o.num);
  const uint32_t self = highest + 1;
  f.offsets[self] = f.xref;
  std::string rows;
  // One row is 7 bytes, matching /W [1 4 2], with the high byte first: type 1 at offset 0x1234
  // gives 01 00 00 12 34 00 00. Both the widths and this function have to change together.
  auto row = [&](int type, uint32_t field2, uint16_t field3) {
    rows.push_back(static_cast<char>(type));
    for (int s = 24; s >= 0; s -= 8) rows.push_back(static_cast<char>((field2 >> s) & 0xFF));
    rows.push_back(static_cast<char>(field3 >> 8));
    rows.push_back(static_cast<char>(field3 & 0xFF));
  };
  row(0, 0, 65535);
  // The loop runs up to and including `self`, so the stream lists its own offset. With objects 1
  // to 6 it is object 7, /Size is 8 and the data is 8 rows, 56 bytes.
  for (uint32_t n = 1; n <= self; ++n) {
    auto it = f.offsets.find(n);
    if (it == f.offsets.end()) row(0, 0, 0);
    else row(1, static_cast<uint32_t>(it->second), 0);
  }
  const std::string size =
      dict.find("/Size") == std::string::npos ? "/Size " + std::to_string(self + 1) + " " : "";
  f.bytes += std::to_string(self) + " 0 obj\n<< /Type /XRef /W [1 4 2] " + size + dict + " /Length " +
             std::to_string(rows.size()) + " >>\nstream\n" + rows + "\nendstream\nendobj\nstartxref\n" +
             std::to_string(f.xref) + "\n%%EOF\n";
  return f;
}

std::string streamBody(std::string_view data, const std::string& dictExtra) {
  // /Length counts the data alone; the newline before "endstream" is not part of it.
  return "<< /Length " + std::to_string(data.size()) + (dictExtra.empty() ? "" : " " + dictExtra) +
         " >>\nstream\n" + std::string(data) + "\nendstream";
}

const std::vector<std::string> kTwoPagesContent = {"0 0 1 rg 10 10 50 50 re f",
                                                    "1 0 0 rg 20 20 80 80 re f"};

std::vector<FixtureObject> twoPages() {
  // The pages have no /MediaBox of their own and inherit the one in object 2.
  return {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 200 200] >>"},
      {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
      {4, "<< /Type /Page /Parent 2 0 R /Contents 6 0 R >>"},
      {5, streamBody(kTwoPagesContent[0])},
      {6, streamBody(kTwoPagesContent[1])},
  };
}

std::vector<std::string> pageContents(const Document& doc) {
  std::vector<std::string> out;
  std::function<void(const Object&, int)> walk = [&](const Object& node, int depth) {
    const Dict* d = doc.resolve(node).as<Dict>();
    // The depth limit ends the walk when /Kids leads back to a node above; nodes deeper than 20
    // add nothing to the result.
    if (!d || depth > 20) return;
    if (const Object* kids = d->get("Kids")) {
      if (const Array* list = doc.resolve(*kids).as<Array>())
        for (const Object& kid : *list) walk(kid, depth + 1);
      return;
    }
    // A node without /Kids counts as a page. It still adds one entry when /Contents is missing or
    // is not a single stream, so positions in the result keep matching page numbers.
    const Object* contents = d->get("Contents");
    const Stream* s = contents ? doc.resolve(*contents).as<Stream>() : nullptr;
    auto data = s ? pdf::decodeStream(doc, *s) : Result<std::string>(Error::damaged("no stream"));
    out.push_back(data ? *data : data.error().text());
  };
  if (const Dict* catalog = doc.catalog(); catalog && catalog->get("Pages")) walk(*catalog->get("Pages"), 0);
  return out;
}

bool wasRebuilt(const Document& doc) {
  for (const auto& n : doc.notes)
    if (n.starts_with("rebuilt the object table")) return true;
  return false;
}

std::shared_ptr<const std::string> shared(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

Dict dictOf(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (const auto& [key, value] : entries) d.set(key, value);
  return d;
}

Object streamOf(std::string data, Dict dict) {
  Stream s;
  s.dict = std::move(dict);
  s.setData(std::move(data));
  return Object(std::move(s));
}

Stream streamWith(std::string_view dictText, std::string data) {
  Lexer lex{dictText, 0};
  Stream s;
  // `dictText` has to parse as a dictionary, because the result is dereferenced at once.
  s.dict = *parseObject(lex, 100)->as<Dict>();
  s.setData(std::move(data));
  return s;
}

Document pagesDocument(int pageCount) {
  Document doc;
  doc.objects[1] = {0, dictOf({{"Type", makeName("Catalog")}, {"Pages", Ref{2, 0}}})};
  // Number 2 is taken by an empty dictionary first, since each page names it as /Parent before the
  // list of kids is complete. The real page tree root replaces it after the loop.
  doc.objects[2] = {0, Object(Dict{})};
  Ref font = *doc.add(dictOf({{"Type", makeName("Font")},
                             {"Subtype", makeName("Type1")},
                             {"BaseFont", makeName("Helvetica")}}));
  Array kids;
  for (int i = 0; i < pageCount; ++i) {
    Ref content = *doc.add(streamOf("BT /F1 24 Tf 72 720 Td (Page " + std::to_string(i + 1) + ") Tj ET"));
    kids.push_back(*doc.add(dictOf({{"Type", makeName("Page")},
                                   {"Parent", Ref{2, 0}},
                                   {"MediaBox", Array{0, 0, 612, 792}},
                                   {"Resources", dictOf({{"Font", dictOf({{"F1", font}})}})},
                                   {"Contents", content}})));
  }
  doc.objects[2].obj = dictOf({{"Type", makeName("Pages")}, {"Kids", kids}, {"Count", pageCount}});
  doc.trailer.set("Root", Ref{1, 0});
  return doc;
}

std::string inflate(std::string_view data) {
  z_stream z{};
  inflateInit(&z);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  // Z_OK means there is more to do. The end of the data, damage or input that stops early each
  // give another code and end the loop, and what was inflated until then is kept.
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    // The leading :: picks zlib's function; without it the name would mean this one.
    rc = ::inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace sw::test
