// markPDF end to end on generated files: qpdf judges the output, pdftoppm
// shows the stamp at the centre of every page and the rest unchanged.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "marking/mark_pdf.h"
#include "pdf/filters.h"
#include "pdf/reader.h"
#include "pdf/xmp.h"
#include "pdfstamp/shape.h"
#include "pdfstamp/stamp_font.h"
#include "render.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

namespace fs = std::filesystem;
using marking::markPDF;
using sw::test::buildPdf;
using sw::test::FixtureObject;
using sw::test::streamBody;
using sw::test::occurrences;
using sw::test::readWhole;
using testing::Picture;
using testing::render;

std::string flated(const std::string& data) {
  return streamBody(pdf::flateEncode(data), "/Filter /FlateDecode");
}

// A black block near the top-left and a grey one near the bottom-right
// corner of a w x h page, on 36-point lines so that they meet the pixel grid
// at 20 dpi however the page is turned.
std::string figure(int w, int h) {
  return "0 g 36 " + std::to_string(h - 144) + " 180 108 re f 0.5 g " + std::to_string(w - 180) +
         " 36 144 72 re f";
}

// Compares a page before and after stamping: the corners, far from the
// stamp, are unchanged and not blank; the centre turned from white to red.
void expectStamped(const std::string& before, const std::string& after, int page, bool blank,
                   const std::string& scratch) {
  SCOPED_TRACE("page " + std::to_string(page));
  const Picture a = render(before, page, scratch), b = render(after, page, scratch);
  ASSERT_GT(a.width, 0);
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  int changed = 0, inked = 0;
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const bool corner =
          (x < a.width / 4 || x >= a.width * 3 / 4) && (y < a.height / 4 || y >= a.height * 3 / 4);
      if (!corner) continue;
      changed += !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y));
      inked += a.at(x, y)[0] < 200;
    }
  }
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(inked > 0, !blank);
  int red = 0;
  for (int y = a.height / 2 - 8; y <= a.height / 2 + 8; ++y) {
    for (int x = a.width / 2 - 8; x <= a.width / 2 + 8; ++x) {
      ASSERT_EQ(a.at(x, y)[1], 255) << "the centre is not blank before";
      const unsigned char* p = b.at(x, y);
      red += p[0] > 240 && p[1] < 210 && p[2] < 210;
    }
  }
  EXPECT_GT(red, 0);
}

// A source and a destination folder, and room for renders, removed after
// each test.
class PdfStamp : public ::testing::Test {
 protected:
  PdfStamp() {
    fs::create_directories(in);
    fs::create_directories(out);
  }

  std::string source(const std::string& name, const std::string& bytes) {
    sw::test::writeFile(in + "/" + name, bytes);
    return in + "/" + name;
  }

  sw::test::TempFolder folder;
  const std::string root = folder.path;
  const std::string in = root + "/in", out = root + "/out";
};

// Pages: plain; /Rotate 90; /Rotate 180 inherited from a node; a crop box
// off the origin with /Rotate 270; three content streams that leave a
// changed matrix behind; no content; landscape. All share one resource
// dictionary of the root.
std::string variedDocument() {
  const int w = 576, h = 828;
  return buildPdf(
             {
                 {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2,
                  "<< /Type /Pages /Kids [4 0 R 5 0 R 3 0 R 6 0 R 7 0 R 8 0 R 9 0 R] /Count 7 "
                  "/MediaBox [0 0 576 828] /Resources 20 0 R >>"},
                 {3, "<< /Type /Pages /Parent 2 0 R /Kids [10 0 R] /Count 1 /Rotate 180 >>"},
                 {4, "<< /Type /Page /Parent 2 0 R /Contents 11 0 R >>"},
                 {5, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 12 0 R >>"},
                 {6,
                  "<< /Type /Page /Parent 2 0 R /CropBox [36 72 540 792] /Rotate 270 "
                  "/Contents 14 0 R >>"},
                 {7, "<< /Type /Page /Parent 2 0 R /Contents [15 0 R 16 0 R 17 0 R] >>"},
                 {8, "<< /Type /Page /Parent 2 0 R >>"},
                 {9, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 828 576] /Contents 18 0 R >>"},
                 {10, "<< /Type /Page /Parent 3 0 R /Contents 13 0 R >>"},
                 {11, flated(figure(w, h))},
                 {12, streamBody(figure(w, h))},
                 {13, flated(figure(w, h))},
                 {14, flated(figure(w, h))},
                 {15, streamBody("q 0 g 36 684 180 108 re")},
                 {16, flated("f Q 1 0 0 1 36 0 cm")},
                 {17, streamBody("0.5 g 360 36 144 72 re f")},
                 {18, flated(figure(h, w))},
                 {20, "<< /ProcSet [/PDF] >>"},
             },
             "/Root 1 0 R", "2.0")
      .bytes;
}

TEST_F(PdfStamp, EveryPageComesOutStampedAndOtherwiseUnchanged) {
  SKIP_WITHOUT_HOST_TOOLS();
  Error e = markPDF(source("doc.pdf", variedDocument()), out + "/doc.pdf", "CONFIDENTIAL", 0.3);
  ASSERT_FALSE(e) << e.text();
  EXPECT_FALSE(fs::exists(in + "/doc.pdf"));
  const std::string marked = in + "/doc.pdf.marked", output = out + "/doc.pdf";

  EXPECT_TRUE(readWhole(output).starts_with("%PDF-1.7\n"));  // from 2.0
  EXPECT_EQ(sw::test::qpdfProblems(output), "");
  const std::string text = sw::test::qpdfExpanded(output);
  EXPECT_EQ(occurrences(text, "/CA 0.300000000000"), 1u);
  EXPECT_EQ(occurrences(text, "/ca 0.300000000000"), 1u);
  // Only the page under the turned node needs a /Rotate of its own.
  EXPECT_EQ(occurrences(text, "/Rotate 0"), 1u);
  EXPECT_EQ(occurrences(text, "/Rotate 180"), 1u);
  EXPECT_EQ(occurrences(text, "/Rotate"), 2u);
  EXPECT_EQ(occurrences(text, "/Subtype /Form"), 3u);  // one per width shown: 576, 828, 720
  for (int page = 1; page <= 7; ++page) expectStamped(marked, output, page, page == 6, root);
}

TEST_F(PdfStamp, AStampedDocumentTakesASecondStampOnTheSameLayer) {
  SKIP_WITHOUT_HOST_TOOLS();
  ASSERT_FALSE(markPDF(source("a.pdf", variedDocument()), out + "/a.pdf", "CONFIDENTIAL", 0.3));
  fs::rename(out + "/a.pdf", in + "/b.pdf");
  Error e = markPDF(in + "/b.pdf", out + "/b.pdf", "Copy", 0.3);
  ASSERT_FALSE(e) << e.text();

  const std::string output = out + "/b.pdf";
  EXPECT_EQ(sw::test::qpdfProblems(output), "");
  const std::string text = sw::test::qpdfExpanded(output);
  EXPECT_EQ(occurrences(text, "/Type /OCG"), 1u);
  // The pages share their resources, so each run names its graphics state
  // once and each of its three forms once: the first GS0 and Fm0 to Fm2, the
  // second GS1 and Fm3 to Fm5.
  for (int run = 0; run < 2; ++run) {
    const std::string gs = "/GS" + std::to_string(run) + " gs /Fm";
    EXPECT_EQ(occurrences(text, gs), 7u) << run;
    for (int form = 3 * run; form < 3 * run + 3; ++form) {
      EXPECT_GE(occurrences(text, gs + std::to_string(form) + " Do"), 1u) << form;
    }
  }
  for (int page = 1; page <= 7; ++page) {
    expectStamped(in + "/a.pdf.marked", output, page, page == 6, root);
  }
}

TEST_F(PdfStamp, CorruptLayersLeaveTheSourceAndNoOutput) {
  auto objects = std::vector<FixtureObject>{
      {1, "<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs 5 >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"},
  };
  EXPECT_EQ(markPDF(source("c.pdf", buildPdf(objects).bytes), out + "/c.pdf", "Draft", 0.3).text(),
            "pdf: OCProperties: corrupt OCGs element");
  EXPECT_TRUE(fs::exists(in + "/c.pdf"));
  EXPECT_TRUE(fs::is_empty(out));
}

// Pages turned every way that paint with a hatching tiling pattern and an
// axial shading pattern from their resources, shared with a page not turned,
// and a turned page that draws a form painting with a pattern of its own.
std::string patternDocument() {
  const std::string fills = "/Pattern cs /P0 scn 36 36 300 200 re f /P1 scn 36 300 300 200 re f";
  return buildPdf(
             {
                 {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R 7 0 R] /Count 5 "
                     "/MediaBox [0 0 400 560] /Resources 10 0 R >>"},
                 {3, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 8 0 R >>"},
                 {4, "<< /Type /Page /Parent 2 0 R /Contents 15 0 R >>"},
                 {5, "<< /Type /Page /Parent 2 0 R /Rotate 180 /Contents 16 0 R >>"},
                 {6, "<< /Type /Page /Parent 2 0 R /Rotate 270 /CropBox [20 30 380 530] /Contents 17 0 R >>"},
                 {7, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 9 0 R /Resources "
                     "<< /XObject << /X0 14 0 R >> >> >>"},
                 {8, flated(fills)},
                 {9, streamBody("q 1 0 0 1 20 40 cm /X0 Do Q")},
                 {10, "<< /Pattern << /P0 11 0 R /P1 12 0 R >> >>"},
                 {11, streamBody("0 0 1 RG 2 w 0 0 m 24 24 l S",
                                 "/PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 24 24] "
                                 "/XStep 24 /YStep 24 /Matrix [1 0 0 1 5 7] /Resources << >>")},
                 {12, "<< /PatternType 2 /Matrix [1 0 0 1 0 300] /Shading << /ShadingType 2 "
                      "/ColorSpace /DeviceRGB /Coords [36 0 336 0] /Extend [true true] "
                      "/Function << /FunctionType 2 /Domain [0 1] /C0 [1 1 0] /C1 [0 0.6 0] /N 1 >> >> >>"},
                 {14, streamBody("/Pattern cs /P0 scn 0 0 300 200 re f",
                                 "/Type /XObject /Subtype /Form /BBox [0 0 300 200] "
                                 "/Resources << /Pattern << /P0 11 0 R >> >>")},
                 {15, flated(fills)},
                 {16, flated(fills)},
                 {17, flated(fills)},
             })
      .bytes;
}

// A short wide page such as a ticket, and A4.
std::string shortWideDocument() {
  return buildPdf({
                      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 477 164] /Contents 5 0 R >>"},
                      {4, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 5 0 R >>"},
                      {5, streamBody("0 g 10 10 40 40 re f")},
                  })
      .bytes;
}

// A small RGB display profile (ICC version 2: white point, primaries,
// gamma 2.2 curves), for an output intent.
std::string iccProfile() {
  std::string b;
  const auto u32 = [](std::string& to, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) to += static_cast<char>(v >> shift);
  };
  const auto xyz = [&](double x, double y, double z) {
    std::string t = "XYZ " + std::string(4, '\0');
    for (double v : {x, y, z}) u32(t, static_cast<uint32_t>(static_cast<int32_t>(v * 65536)));
    return t;
  };
  const std::string curve = std::string("curv") + std::string(4, '\0') + "\0\0\0\1\x02\x33" +
                            std::string(2, '\0');
  std::string desc = "desc" + std::string(4, '\0');
  u32(desc, 5);
  desc += std::string("sRGB\0", 5) + std::string(8, '\0') + std::string(3 + 67, '\0');
  while (desc.size() % 4) desc += '\0';
  const std::pair<const char*, std::string> tags[] = {
      {"desc", desc},
      {"wtpt", xyz(0.9642, 1.0, 0.8249)},
      {"rXYZ", xyz(0.4361, 0.2225, 0.0139)},
      {"gXYZ", xyz(0.3851, 0.7169, 0.0971)},
      {"bXYZ", xyz(0.1431, 0.0606, 0.7141)},
      {"rTRC", curve}, {"gTRC", curve}, {"bTRC", curve},
      {"cprt", std::string("text") + std::string(4, '\0') + std::string("none\0\0\0", 8)},
  };
  std::string table, data;
  size_t at = 128 + 4 + 12 * std::size(tags);
  for (const auto& [sig, body] : tags) {
    table += sig;
    u32(table, static_cast<uint32_t>(at + data.size()));
    u32(table, static_cast<uint32_t>(body.size()));
    data += body;
  }
  u32(b, static_cast<uint32_t>(at + data.size()));
  b += std::string(4, '\0');
  u32(b, 0x02100000);
  b += "mntrRGB XYZ ";
  b += std::string(12, '\0');  // date
  b += "acsp";
  b += std::string(24, '\0');  // platform, flags, maker, model, attributes
  u32(b, 0);                    // perceptual
  b += xyz(0.9642, 1.0, 0.8249).substr(8);
  b += std::string(128 - b.size(), '\0');
  u32(b, static_cast<uint32_t>(std::size(tags)));
  return b + table + data;
}

// A document claiming PDF/A part `part` as such a document must be: every
// font embedded (DejaVu Sans, whole), an output intent; its XMP naming
// another producer. The part-2 one has layers of its own and its claim (B)
// as elements; the others claim A in attributes.
std::string pdfaDocument(int part) {
  const std::string n = std::to_string(part);
  const std::string claim =
      part == 2 ? "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">"
                  "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance></rdf:Description>\n"
                : "<rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
                  "pdfaid:part=\"" + n + "\" pdfaid:conformance=\"A\"/>\n";
  const std::string xmp =
      "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
      "<rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
      "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" pdf:Producer=\"LuaTeX\" "
      "xmp:ModifyDate=\"2020-01-01T00:00:00Z\" xmp:CreateDate=\"2020-01-01T00:00:00Z\"/>\n" +
      claim + "</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  const std::string layers =
      part == 2 ? " /OCProperties << /OCGs [6 0 R] /D << /Name (Mine) /Order [6 0 R] >> >>" : "";

  const std::string fontPath =
      sw::test::hostFile(sw::test::runHostTool({"fc-match", "-f", "%{file}", "DejaVu Sans"}).output);
  auto font = loadStampFont({fontPath, 0});
  EXPECT_TRUE(font) << fontPath;
  if (!font) return {};
  std::string widths;
  for (char c = ' '; c <= '~'; ++c) {
    widths += std::to_string(shapeLine(**font, std::string(1, c)).width * 1000 / (*font)->unitsPerEm) + " ";
  }
  const std::string program = readWhole(fontPath);
  return buildPdf({
                      {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 5 0 R /OutputIntents [11 0 R]" +
                              layers + " >>"},
                      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
                          "/Resources << /Font << /F0 8 0 R >> >> >>"},
                      {4, streamBody("0 g 10 10 40 40 re f BT /F0 12 Tf 20 270 Td (Kept for the archive) Tj ET")},
                      {5, streamBody(xmp, "/Type /Metadata /Subtype /XML")},
                      {6, "<< /Type /OCG /Name (Guides) >>"},
                      {7, "<< /Producer (LuaTeX) /ModDate (D:20200101000000Z) >>"},
                      {8, "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 "
                          "/LastChar 126 /Widths [" + widths + "] /Encoding /WinAnsiEncoding "
                          "/FontDescriptor 9 0 R >>"},
                      {9, "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 "
                          "/FontBBox [-1021 -463 1793 1232] /ItalicAngle 0 /Ascent 928 /Descent -236 "
                          "/CapHeight 729 /StemV 80 /FontFile2 10 0 R >>"},
                      {10, streamBody(program, "/Length1 " + std::to_string(program.size()))},
                      {11, "<< /Type /OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) "
                           "/DestOutputProfile 12 0 R >>"},
                      {12, streamBody(iccProfile(), "/N 3")},
                  },
                  "/Root 1 0 R /Info 7 0 R", "1.7")
      .bytes;
}

// Every generated document, stamped at opacity 0, renders exactly as before.
TEST_F(PdfStamp, AnInvisibleStampChangesNoPixel) {
  SKIP_WITHOUT_HOST_TOOLS();
  const struct {
    const char* name;
    std::string bytes;
    int pages;
  } cases[] = {
      {"varied", variedDocument(), 7},     {"patterns", patternDocument(), 5},
      {"short", shortWideDocument(), 2},   {"pdfa1", pdfaDocument(1), 1},
      {"pdfa2", pdfaDocument(2), 1},       {"pdfa3", pdfaDocument(3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string output = out + "/" + c.name + ".pdf";
    Error e = markPDF(source(std::string(c.name) + ".pdf", c.bytes), output, "CONFIDENTIAL %p/%P", 0);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(sw::test::qpdfProblems(output), "");
    for (int page = 1; page <= c.pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page));
      const Picture a = render(in + "/" + c.name + ".pdf.marked", page, root, 50);
      const Picture b = render(output, page, root, 50);
      ASSERT_GT(a.width, 0);
      ASSERT_EQ(a.width, b.width);
      ASSERT_EQ(a.height, b.height);
      size_t differ = 0;
      for (size_t i = 0; i < a.rgb.size(); ++i) differ += a.rgb[i] != b.rgb[i];
      EXPECT_EQ(differ, 0u);
    }
  }
}

// The turned text on a short wide page stays clear of every edge.
TEST_F(PdfStamp, AShortWidePageShowsTheWholeStamp) {
  SKIP_WITHOUT_HOST_TOOLS();
  const std::string output = out + "/short.pdf";
  ASSERT_FALSE(markPDF(source("short.pdf", shortWideDocument()), output, "CONFIDENTIAL %p/%P", 1));
  const Picture page = render(output, 1, root, 72);
  ASSERT_EQ(page.height, 164);
  int top = page.height, bottom = -1, left = page.width, right = -1;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const unsigned char* p = page.at(x, y);
      if (p[0] < 200 || p[1] > 100) continue;  // not the stamp's red
      top = std::min(top, y), bottom = std::max(bottom, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  }
  ASSERT_GE(bottom, 0) << "no stamp";
  EXPECT_GT(top, 0);
  EXPECT_LT(bottom, page.height - 1);
  EXPECT_GT(left, 0);
  EXPECT_LT(right, page.width - 1);
}

// The information dictionary and the XMP agree after stamping; PDF/A-2 and
// -3 keep to their layer rules and have the stamp in an embedded font;
// PDF/A-1, which allows no layers and no transparency, loses its claim, with
// a note.
TEST_F(PdfStamp, PdfAOutputsClaimOnlyWhatTheyAre) {
  SKIP_WITHOUT_HOST_TOOLS();
  for (int part : {1, 2, 3}) {
    SCOPED_TRACE("PDF/A-" + std::to_string(part));
    const std::string name = std::string("a").append(std::to_string(part)).append(".pdf");
    const std::string output = out + "/" + name;
    std::vector<std::string> notes;
    Error e = markPDF(source(name, pdfaDocument(part)), output, "CONFIDENTIAL", 0.3, &notes);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(sw::test::qpdfProblems(output), "");

    auto doc = pdf::readDocument(sw::test::shared(readWhole(output)));
    ASSERT_TRUE(doc) << doc.error().text();
    const std::optional<std::string> xmp = pdf::metadataPacket(*doc);
    ASSERT_TRUE(xmp);
    const pdf::Dict& info = *doc->resolve(*doc->trailer.get("Info")).as<pdf::Dict>();
    const std::string producer = doc->resolve(*info.get("Producer")).as<pdf::String>()->bytes;
    const std::string modified = doc->resolve(*info.get("ModDate")).as<pdf::String>()->bytes;
    EXPECT_TRUE(producer.starts_with("sealwick "));
    EXPECT_EQ(pdf::xmpProperty(*xmp, pdf::kPdfNamespace, "Producer"), producer);
    // D:YYYYMMDDHHmmSS+HH'mm' and YYYY-MM-DDThh:mm:ss+hh:mm name the same moment.
    std::string digits;
    for (char ch : pdf::xmpProperty(*xmp, pdf::kXmpNamespace, "ModifyDate").value_or("")) {
      if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-') digits += ch;
    }
    std::string expected;
    for (char ch : modified.substr(2)) {
      if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '+' || ch == '-') expected += ch;
    }
    expected = expected.substr(0, 4) + '-' + expected.substr(4, 2) + '-' + expected.substr(6);
    EXPECT_EQ(digits, expected);

    const pdf::Dict& props = *doc->resolve(*doc->catalog()->get("OCProperties")).as<pdf::Dict>();
    const pdf::Dict& config = *doc->resolve(*props.get("D")).as<pdf::Dict>();
    EXPECT_EQ(pdf::pdfaPart(*xmp), part == 1 ? 0 : part);
    EXPECT_EQ(config.get("AS") != nullptr, part == 1);
    EXPECT_EQ(config.get("Name") != nullptr, part != 1);
    if (part == 1) {
      EXPECT_EQ(pdf::xmpProperty(*xmp, pdf::kPdfAIdNamespace, "conformance"), std::nullopt);
      EXPECT_EQ(notes, std::vector<std::string>{
                           "PDF/A-1 claim removed: the stamp's layer and transparency break it"});
    } else {
      EXPECT_TRUE(notes.empty());
    }
    // Every font embedded, the stamp's own with a map back to text, so that
    // both the page's text and the stamp extract as typed.
    const std::vector<std::string> fonts = sw::test::pdfFonts(output);
    EXPECT_EQ(fonts.size(), 2u);
    EXPECT_EQ(sw::test::allEmbedded(fonts), part != 1) << ::testing::PrintToString(fonts);
    std::string text = sw::test::runHostTool({"pdftotext", "-raw", output, "-"}).output;
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    EXPECT_NE(text.find("Keptforthearchive"), std::string::npos) << text;
    EXPECT_NE(text.find("CONFIDENTIAL"), std::string::npos) << text;
    if (part == 2) {  // its own configuration, with the stamp's layer listed last
      EXPECT_EQ(*config.get("Name"), pdf::makeString("Mine"));
      const pdf::Array& order = *doc->resolve(*config.get("Order")).as<pdf::Array>();
      ASSERT_EQ(order.size(), 2u);
      EXPECT_EQ(order[1], doc->resolve(*props.get("OCGs")).as<pdf::Array>()->back());
    }
  }
}

}  // namespace
}  // namespace sw::pdfstamp
