/*
 * Works out where a page shows and computes the matrices for its old content and its stamp.
 * pageBox and pageRotation read the page, fold rewrites its box and rotation, and turnMatrix
 * expects the box as fold left it, with the sides already swapped. placeMatrix works in whatever
 * box it is given.
 */
#include "pdfstamp/page_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "pdf/pages.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Document;
using pdf::Object;

// Opposite corners may come in either order: [600 800 0 0] gives the corner 0, 0 and the size 600
// by 800.
std::optional<Box> boxOf(const Document& doc, const Object* value) {
  if (!value) return std::nullopt;
  const Array* a = doc.resolve(*value).as<Array>();
  if (!a || a->size() != 4) return std::nullopt;
  double v[4];
  for (size_t i = 0; i < 4; ++i) {
    const Object& n = doc.resolve((*a)[i]);
    if (!n.isNumber() || !std::isfinite(n.number())) return std::nullopt;
    v[i] = n.number() + 0.0;  // no -0 to print as -0.00000
  }
  return Box{std::min(v[0], v[2]), std::min(v[1], v[3]), std::abs(v[2] - v[0]),
             std::abs(v[3] - v[1])};
}

}  // namespace

std::optional<Box> pageBox(const Document& doc, pdf::Ref page) {
  auto box = boxOf(doc, pdf::inheritedAttribute(doc, page, "CropBox"));
  if (!box) box = boxOf(doc, pdf::inheritedAttribute(doc, page, "MediaBox"));
  return box;
}

int pageRotation(const Document& doc, pdf::Ref page) {
  const Object* value = pdf::inheritedAttribute(doc, page, "Rotate");
  if (!value) return 0;
  double r = doc.resolve(*value).number();
  if (std::fmod(r, 90) != 0) return 0;  // also NaN
  // fmod keeps the sign: 450 becomes 90 and -450 becomes -90.
  return static_cast<int>(std::fmod(r, 360));
}

void fold(Document& doc, pdf::Ref pageRef, pdf::Dict& page, Box& box, int rotation) {
  if (rotation % 180 != 0) std::swap(box.w, box.h);
  Array rect{box.x0, box.y0, box.x0 + box.w, box.y0 + box.h};
  page.set("MediaBox", rect);
  page.set("CropBox", rect);
  page.erase("Rotate");
  // With the page's own entry gone, the lookup finds an ancestor's; an explicit 0 is needed to
  // override that.
  const Object* inherited = pdf::inheritedAttribute(doc, pageRef, "Rotate");
  if (inherited && doc.resolve(*inherited).number() != 0) page.set("Rotate", 0);
}

// Keeps the viewport's lower-left corner: a plain turn about the origin would
// shift a cropped page's content by the corner. Exact sines so that no
// -0.00000 appears.
std::optional<Matrix> turnMatrix(int rotation, const Box& b) {
  // Adding 360 makes -90 select 270. For a 600 by 800 page at the origin turned by 90, the folded
  // box is 800 by 600, and the old corner 0, 0 lands at 0, 600, the top left.
  switch ((rotation + 360) % 360) {
    case 90:
      return Matrix{0, -1, 1, 0, b.x0 - b.y0, b.x0 + b.y0 + b.h};
    case 180:
      return Matrix{-1, 0, 0, -1, 2 * b.x0 + b.w, 2 * b.y0 + b.h};
    case 270:
      return Matrix{0, 1, -1, 0, b.x0 + b.y0 + b.w, b.y0 - b.x0};
  }
  return std::nullopt;
}

Matrix placeMatrix(const Box& box, double width, double height, double degrees) {
  const double angle = degrees * std::numbers::pi / 180;
  const double c = std::cos(angle), t = std::sin(angle);
  const double w = width, h = height;
  // The offset takes the stamp's centre (w/2, h/2) to the box's centre; without rotation, a stamp
  // 100 wide on a box 600 wide starts at 250.
  const double tx = box.x0 + box.w / 2 + h / 2 * t - w / 2 * c;
  const double ty = box.y0 + box.h / 2 - h / 2 * c - w / 2 * t;
  return Matrix{c, t, -t, c, tx, ty};
}

}  // namespace sw::pdfstamp
