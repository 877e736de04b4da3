// markPDF end to end on generated files: qpdf judges the output, pdftoppm
// shows the stamp at the centre of every page and the rest unchanged.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pdf/filters.h"
#include "pdfstamp/mark_pdf.h"
#include "render.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

namespace fs = std::filesystem;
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
  // The pages share their resources: the first run named GS0 to GS6, the second GS7 to GS13.
  for (int n = 0; n < 14; ++n) {
    const std::string k = std::to_string(n);
    EXPECT_EQ(occurrences(text, "/GS" + k + " gs /Fm" + k + " Do"), 1u) << k;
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

}  // namespace
}  // namespace sw::pdfstamp
