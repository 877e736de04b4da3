// Annotations of a rotated page, whose rotation the stamp folds into the
// content: each must show where and how it showed before, as a viewer
// displays the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "pdf/pages.h"
#include "pdf/reader.h"
#include "pdfstamp/stamp_pdf.h"
#include "pdfstamp/stamp_spec.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::Object;

using Rect = std::array<double, 4>;  // x0 y0 x1 y1, normalised

// Where a viewer shows page point (x, y) of a page with crop box `crop`
// turned clockwise by `rotate`, the shown page's lower-left corner at 0, 0.
std::array<double, 2> shown(const Rect& crop, int rotate, double x, double y) {
  const double w = crop[2] - crop[0], h = crop[3] - crop[1], u = x - crop[0], v = y - crop[1];
  switch (rotate) {
    case 90: return {v, w - u};
    case 180: return {w - u, h - v};
    case 270: return {h - v, u};
  }
  return {u, v};
}

// The box around the shown points of a flat list of coordinates.
Rect shownBox(const Rect& crop, int rotate, const std::vector<double>& points) {
  Rect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    auto [x, y] = shown(crop, rotate, points[i], points[i + 1]);
    box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  }
  return box;
}

std::vector<double> numbers(const pdf::Document& doc, const Object* value) {
  std::vector<double> out;
  const Array* a = value ? doc.resolve(*value).as<Array>() : nullptr;
  for (size_t i = 0; a && i < a->size(); ++i) out.push_back(doc.resolve((*a)[i]).number());
  return out;
}

std::string numberText(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

// A page turned by `rotate` with a black block in its content, a text field
// whose appearance (a black block in its left third) is turned upright for
// the rotated page as form writers do, a link and a highlight.
std::string rotatedPage(int rotate) {
  const double bw = 60, bh = 20;  // the field as the reader sees it
  const bool across = rotate % 180 != 0;
  const double rw = across ? bh : bw, rh = across ? bw : bh;
  const double c = std::round(std::cos(rotate * std::numbers::pi / 180)),
               s = std::round(std::sin(rotate * std::numbers::pi / 180));
  const std::string matrix = numberText(c) + " " + numberText(s) + " " + numberText(-s) + " " + numberText(c) + " 0 0";
  const std::string rect = "300 190 " + numberText(300 + rw) + " " + numberText(190 + rh);
  return test::buildPdf({
      {1, "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] >> >>"},
      {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
      {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 300] /CropBox [20 30 380 280] /Rotate " +
              std::to_string(rotate) + " /Contents 4 0 R /Annots [5 0 R 6 0 R 7 0 R] >>"},
      {4, test::streamBody("0 g 40 50 60 30 re f")},
      {5, "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /F 4 /P 3 0 R /Rect [" + rect +
              "] /MK << /R " + std::to_string(rotate) + " >> /AP << /N 8 0 R >> >>"},
      {6, "<< /Type /Annot /Subtype /Link /Rect [60 200 120 220] /Border [0 0 0] "
          "/A << /S /URI /URI (https://example.org/) >> >>"},
      {7, "<< /Type /Annot /Subtype /Highlight /F 4 /Rect [100 100 200 120] /C [1 1 0] "
          "/QuadPoints [100 120 200 120 100 100 200 100] >>"},
      {8, test::streamBody("0 g 0 0 20 20 re f", "/Type /XObject /Subtype /Form /BBox [0 0 " + numberText(bw) +
                                                    " " + numberText(bh) + "] /Matrix [" + matrix + "]")},
  }).bytes;
}

struct Shown {
  Rect rect;
  Rect quads;  // the highlight's
};

// Each annotation's place as shown, by subtype.
std::map<std::string, Shown> shownAnnotations(const pdf::Document& doc) {
  auto pages = pdf::pageList(doc);
  EXPECT_TRUE(pages && pages->size() == 1);
  const Dict& page = *doc.find(pages->at(0))->as<Dict>();
  const std::vector<double> crop = numbers(doc, page.get("CropBox"));
  const Object* rotate = page.get("Rotate");
  const int r = rotate ? static_cast<int>(doc.resolve(*rotate).number()) : 0;
  const Rect box{crop.at(0), crop.at(1), crop.at(2), crop.at(3)};
  std::map<std::string, Shown> out;
  for (const Object& a : *doc.resolve(*page.get("Annots")).as<Array>()) {
    const Dict& annot = *doc.resolve(a).as<Dict>();
    Shown s{shownBox(box, r, numbers(doc, annot.get("Rect"))), shownBox(box, r, numbers(doc, annot.get("QuadPoints")))};
    out[annot.get("Subtype")->as<pdf::Name>()->value] = s;
  }
  return out;
}

// A grey picture of the page's crop box at 72 dpi: width, height, pixels.
struct Picture {
  int w = 0, h = 0;
  std::string pixels;
};

Picture render(const std::string& path) {
  const std::string pgm = test::runHostTool({"pdftoppm", "-r", "72", "-gray", "-cropbox", path}).output;
  Picture p;
  int max = 0, used = 0;
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &p.w, &p.h, &max, &used) != 3) return p;
  p.pixels = pgm.substr(static_cast<size_t>(used) + 1);
  return p;
}

TEST(RotatedAnnotations, ShowWhereAndHowTheyShowedBefore) {
  SKIP_WITHOUT_HOST_TOOLS();
  auto stamp = parseStamp("Draft", "points:48, rotation:45, op:0.000000, color:#FF0000");  // invisible
  ASSERT_TRUE(stamp);
  for (int rotate : {90, 180, 270}) {
    SCOPED_TRACE(rotate);
    test::TempFolder dir;
    const std::string in = dir / "in.pdf", out = dir / "out.pdf";
    const std::string bytes = rotatedPage(rotate);
    test::writeFile(in, bytes);
    ASSERT_EQ(test::qpdfProblems(in), "");
    const Picture a = render(in);
    std::string stamped;
    ASSERT_FALSE(stampPdf(bytes, *stamp, stampEveryPage(), 0, [&](std::string_view piece) {
      stamped.append(piece);
      return Error();
    }));
    test::writeFile(out, stamped);
    EXPECT_EQ(test::qpdfProblems(out), "");

    auto before = pdf::readDocument(test::shared(bytes));
    auto after = pdf::readDocument(test::shared(test::readWhole(out)));
    ASSERT_TRUE(before && after);
    const auto then = shownAnnotations(*before), now = shownAnnotations(*after);
    ASSERT_EQ(now.size(), 3u);
    for (const auto& [subtype, place] : then) {
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(now.at(subtype).rect[i], place.rect[i], 1) << subtype << " /Rect " << i;
        if (subtype == "Highlight") {
          EXPECT_NEAR(now.at(subtype).quads[i], place.quads[i], 1) << "/QuadPoints " << i;
        }
      }
    }

    // The field's appearance, the highlight and the content land on the same pixels.
    const Picture b = render(out);
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    ASSERT_EQ(a.pixels.size(), b.pixels.size());
    ASSERT_GT(a.w, 0);
    int differing = 0, dark = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
      const int p = static_cast<unsigned char>(a.pixels[i]), q = static_cast<unsigned char>(b.pixels[i]);
      differing += std::abs(p - q) > 64;
      dark += p < 64;
    }
    EXPECT_GT(dark, 60 * 30 + 20 * 20 - 50);  // the content's block and the field's
    EXPECT_LT(differing, 20);
  }
}

}  // namespace
}  // namespace sw::pdfstamp
