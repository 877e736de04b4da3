// Documents in the forms found in the wild (classic tables, object and
// cross-reference streams, linearized, damaged) go through the rewrite of the
// stamping, without a stamp: read, check, optimise, prepare and write; qpdf
// judges each output, which must keep its pages and render exactly like the
// original.
#include <gtest/gtest.h>

#include <ctime>
#include <string_view>

#include "pdf/filters.h"
#include "pdf/writer.h"
#include "pdfstamp/stamp_pdf.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdf {
namespace {

using test::buildPdf;
using test::streamBody;

// Three pages: an inherited box and font, a rotated page, a page with two
// content streams and a box of its own; outlines and an information dictionary.
std::string textDocument(const std::string& version) {
  return buildPdf(
             {
                 {1, "<< /Type /Catalog /Pages 2 0 R /Outlines 8 0 R /Version /1.6 /PageMode /UseOutlines >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 200] "
                     "/Resources << /Font << /F1 6 0 R >> >> >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Contents 7 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R /Rotate 90 >>"},
                 {5, "<< /Type /Page /Parent 2 0 R /Contents [12 0 R 13 0 R] /MediaBox [0 0 200 300] >>"},
                 {6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
                 {7, streamBody("BT /F1 24 Tf 20 100 Td (Hello \\(1\\)) Tj ET 0.5 g 10 10 40 40 re f")},
                 {8, "<< /Type /Outlines /First 9 0 R /Last 10 0 R /Count 2 >>"},
                 {9, "<< /Title (One) /Parent 8 0 R /Next 10 0 R /Dest [3 0 R /Fit] >>"},
                 {10, "<< /Title (Two) /Parent 8 0 R /Prev 9 0 R /Dest [4 0 R /Fit] >>"},
                 {11, streamBody("BT /F1 18 Tf 20 50 Td (Rotated) Tj ET")},
                 {12, streamBody("0 0 1 rg 20 20 100 100 re f")},
                 {13, streamBody("BT /F1 12 Tf 30 250 Td (Two streams 0.25) Tj ET")},
                 {14, "<< /Title (Corpus text) /Author (sealwick tests) /CreationDate (D:20200101000000Z) >>"},
             },
             "/Root 1 0 R /Info 14 0 R", version)
      .bytes;
}

// Two pages with equal images and equal fonts in separate objects (merged on
// writing), a compressed image with an indirect /Length, and an annotation.
std::string imageDocument() {
  std::string pixels;
  for (int i = 0; i < 64; ++i) pixels += static_cast<char>(i * 4);
  std::string packed = flateEncode(pixels);
  std::string image = "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray "
                      "/BitsPerComponent 8 /Filter /FlateDecode";
  auto page = [](int im, int font, int content) {
    return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /Im1 " +
           std::to_string(im) + " 0 R >> /Font << /F1 " + std::to_string(font) +
           " 0 R >> >> /Contents " + std::to_string(content) + " 0 R /Annots [11 0 R] >>";
  };
  auto draw = [](const char* label) {
    return streamBody(std::string("q 100 0 0 100 50 50 cm /Im1 Do Q BT /F1 12 Tf 10 10 Td (") + label + ") Tj ET");
  };
  return buildPdf({
                      {1, "<< /Type /Catalog /Pages 2 0 R /PieceInfo << /App << /Private 1 >> >> >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                      {3, page(5, 9, 7)},
                      {4, page(6, 10, 8)},
                      {5, "<< /Length 12 0 R " + image + " >>\nstream\n" + packed + "\nendstream"},
                      {6, streamBody(packed, image)},
                      {7, draw("Image one")},
                      {8, draw("Image two")},
                      {9, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
                      {10, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>"},
                      {11, "<< /Type /Annot /Subtype /Square /Rect [10 150 60 190] /C [1 0 0] /Border [0 0 2] >>"},
                      {12, std::to_string(packed.size())},
                  })
      .bytes;
}

std::string ourOwnOutput() {
  Document doc = test::pagesDocument(3);
  return *writeDocument(doc, {});
}

// All offsets off: a comment line inserted after the header.
std::string shifted(std::string pdf) { return pdf.insert(pdf.find('\n') + 1, "% an inserted line\n"); }

std::string replaced(std::string pdf, const std::string& from, const std::string& to) {
  size_t at = pdf.rfind(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? pdf : pdf.replace(at, from.size(), to);
}

// The file with its last "startxref" giving `offset`.
std::string withStartxref(std::string pdf, const std::string& offset) {
  const size_t at = pdf.rfind("startxref\n") + 10;
  return pdf.replace(at, pdf.find('\n', at) - at, offset);
}

// A table whose entries all point at nothing.
std::string zeroedTable(std::string pdf) {
  size_t at = pdf.rfind("\nxref\n");
  for (size_t line = pdf.find(" 00000 n ", at); line != std::string::npos; line = pdf.find(" 00000 n ", line + 1)) {
    pdf.replace(line - 10, 10, "0000000009");
  }
  return pdf;
}

Result<std::string> rewrite(const std::string& input) {
  std::string out;
  const auto noStamp = [](Document&, const pdfstamp::StampSpec&) { return Error(); };
  Error e = pdfstamp::stampPdf(input, {}, noStamp, std::time(nullptr), [&out](std::string_view piece) {
    out.append(piece);
    return Error();
  });
  if (e) return e;
  return out;
}

std::string render(const std::string& path) {
  return test::runHostTool({"pdftoppm", "-r", "20", "-gray", path}).output;
}

// One document form: the input made from its original, which the output must
// still look like.
struct Case {
  std::string name;
  std::string (*original)();
  std::string (*input)(const std::string& original);
  int pages;
  std::string (*damage)(const std::string& input) = nullptr;  // applied after `input`
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string text() { return textDocument("1.4"); }
std::string same(const std::string& original) { return original; }

std::vector<Case> cases() {
  std::vector<Case> all = {
      {"Text", text, same, 3},
      {"Images", imageDocument, same, 2},
      {"Pdf20", text, [](const std::string&) { return textDocument("2.0"); }, 3},
      {"OurOwnOutput", ourOwnOutput, same, 3},
      {"BytesBeforeTheHeader", text,
       [](const std::string& o) { return "From: someone\r\nSubject: a mail\r\n\r\n" + o; }, 3},
  };
  for (const auto& [name, original, pages] :
       {std::tuple{"Text", &text, 3}, std::tuple{"Images", &imageDocument, 2}}) {
    const std::string n = name;
    const std::pair<const char*, std::string (*)(const std::string&)> forms[] = {
        {"ObjectStreams", [](const std::string& o) { return test::qpdf(o, "--object-streams=generate"); }},
        {"Linearized", [](const std::string& o) { return test::qpdf(o, "--linearize"); }},
        {"LinearizedWithObjectStreams",
         [](const std::string& o) { return test::qpdf(o, "--linearize --object-streams=generate"); }},
        {"Qdf", [](const std::string& o) { return test::qpdf(o, "--qdf"); }},
        {"ShiftedOffsets", [](const std::string& o) { return shifted(o); }},
        {"BrokenStartxref", [](const std::string& o) { return replaced(o, "startxref\n", "startxref\n9"); }},
        {"ZeroedTable", [](const std::string& o) { return zeroedTable(o); }},
        {"CutOffEndMarker", [](const std::string& o) { return o.substr(0, o.size() - 3); }},
        {"ShiftedObjectStreams",
         [](const std::string& o) { return shifted(test::qpdf(o, "--object-streams=generate")); }},
    };
    for (const auto& [form, input] : forms) all.push_back({n + form, original, input, pages});
    // The last "startxref" damaged in the ways found in the wild, so that the
    // object table is rebuilt; a linearized file's first-page section must
    // count as much as its main section.
    const std::pair<const char*, std::string (*)(const std::string&)> damaged[] = {
        {"StartxrefMinus1", [](const std::string& o) { return withStartxref(o, "-1"); }},
        {"Startxref0", [](const std::string& o) { return withStartxref(o, "0"); }},
        {"StartxrefPastTheEnd",
         [](const std::string& o) { return withStartxref(o, std::to_string(o.size() + 100)); }},
    };
    for (const auto& [form, input] : forms) {
      if (std::string_view(form) != "ObjectStreams" && !std::string_view(form).starts_with("Linearized"))
        continue;
      for (const auto& [damage, spoil] : damaged)
        all.push_back({n + form + damage, original, input, pages, spoil});
    }
    for (const auto& [damage, spoil] : damaged) all.push_back({n + damage, original, same, pages, spoil});
  }
  return all;
}

class Corpus : public ::testing::TestWithParam<Case> {};

TEST_P(Corpus, OutputPassesQpdfKeepsItsPagesAndRendersTheSame) {
  SKIP_WITHOUT_HOST_TOOLS();
  const Case& c = GetParam();
  const std::string original = c.original();
  const std::string input = c.input(original);
  Result<std::string> out = rewrite(c.damage ? c.damage(input) : input);
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->find("/Version"), std::string::npos);
  test::TempFolder dir;
  const std::string originalPath = dir / "original.pdf", outPath = dir / "out.pdf";
  test::writeFile(originalPath, original);
  test::writeFile(outPath, *out);
  EXPECT_EQ(test::qpdfProblems(outPath), "");
  EXPECT_EQ(test::runHostTool({"qpdf", "--show-npages", outPath}).output, std::to_string(c.pages) + "\n");
  std::string expected = render(originalPath);
  EXPECT_FALSE(expected.empty());
  EXPECT_TRUE(render(outPath) == expected) << "renders differently";
  EXPECT_EQ(out->find("/Linearized"), std::string::npos);
  if (c.original == imageDocument) {  // the equal images and fonts come out as one each
    std::string expanded = test::qpdfExpanded(outPath);
    for (const char* once : {"/Subtype /Image", "/BaseFont /Helvetica-Bold"}) {
      size_t first = expanded.find(once);
      EXPECT_NE(first, std::string::npos) << once;
      EXPECT_EQ(expanded.find(once, first + 1), std::string::npos) << once;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, Corpus, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& c) { return c.param.name; });

}  // namespace
}  // namespace sw::pdf
