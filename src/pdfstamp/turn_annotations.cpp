#include "pdfstamp/turn_annotations.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::Document;
using pdf::Object;
using pdf::Ref;

constexpr int64_t kNoRotate = 16;  // annotation flag bit 5 (ISO 32000 12.5.3)

std::pair<double, double> apply(const Matrix& m, double x, double y) {
  return {m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]};
}

// The numbers of `value` (resolved) when it is an array of numbers only.
Array* numberArray(Document& doc, Object* value) {
  Object* resolved = value ? doc.resolveMut(*value) : nullptr;
  Array* a = resolved ? resolved->as<Array>() : nullptr;
  if (!a) return nullptr;
  for (Object& n : *a) {
    if (!n.isNumber() || !std::isfinite(n.number())) return nullptr;
  }
  return a;
}

// Turns the coordinate pairs of a flat array; an odd last number stays.
void turnPoints(Array& points, const Matrix& m) {
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    auto [x, y] = apply(m, points[i].number(), points[i + 1].number());
    points[i] = x + 0.0;  // no -0
    points[i + 1] = y + 0.0;
  }
}

void turnPointsOf(Document& doc, Object* value, const Matrix& m) {
  if (Array* a = numberArray(doc, value)) turnPoints(*a, m);
}

void turnRect(Document& doc, Dict& annot, const Matrix& m, bool noRotate) {
  Array* r = numberArray(doc, annot.get("Rect"));
  if (!r || r->size() != 4) return;
  const double x0 = std::min((*r)[0].number(), (*r)[2].number());
  const double x1 = std::max((*r)[0].number(), (*r)[2].number());
  const double y0 = std::min((*r)[1].number(), (*r)[3].number());
  const double y1 = std::max((*r)[1].number(), (*r)[3].number());
  if (noRotate) {
    // Shown upright with its top-left corner where the page put that corner.
    auto [x, y] = apply(m, x0, y1);
    *r = Array{x + 0.0, y - (y1 - y0) + 0.0, x + (x1 - x0) + 0.0, y + 0.0};
    return;
  }
  auto [ax, ay] = apply(m, x0, y0);
  auto [bx, by] = apply(m, x1, y1);
  *r = Array{std::min(ax, bx) + 0.0, std::min(ay, by) + 0.0, std::max(ax, bx) + 0.0, std::max(ay, by) + 0.0};
}

// Points `ref`, where it refers to an appearance stream, to a copy of that
// stream whose /Matrix turns with the page.
Error turnAppearance(Document& doc, Object& ref, const Matrix& linear, int rotation,
                     TurnedAnnotations& turned) {
  const Ref* r = ref.as<Ref>();
  const Object* target = r ? doc.find(*r) : nullptr;
  if (!target || !target->is<pdf::Stream>()) return {};
  if (auto it = turned.appearances.find({r->num, rotation}); it != turned.appearances.end()) {
    ref = it->second;
    return {};
  }
  pdf::Stream copy = *target->as<pdf::Stream>();
  copy.dict.set("Matrix", matrixArray(product(matrixOf(doc, copy.dict), linear)));
  auto made = doc.add(std::move(copy));
  if (!made) return made.error();
  turned.appearances.emplace(std::pair{r->num, rotation}, *made);
  ref = *made;
  return {};
}

// /AP with each of /N, /R and /D, a stream or a dictionary of states, turned.
// The result is a new direct dictionary: the old ones may be shared.
Error turnAppearances(Document& doc, Dict& annot, const Matrix& turn, int rotation,
                      TurnedAnnotations& turned) {
  Object* ap = annot.get("AP");
  const Dict* appearances = ap ? doc.resolve(*ap).as<Dict>() : nullptr;
  if (!appearances) return {};
  const Matrix linear{turn[0], turn[1], turn[2], turn[3], 0, 0};
  Dict out = *appearances;
  for (auto& [key, value] : out.entries()) {
    if (const Dict* states = doc.resolve(value).as<Dict>()) {
      Dict each = *states;
      for (auto& [state, stream] : each.entries()) {
        if (Error e = turnAppearance(doc, stream, linear, rotation, turned)) return e;
      }
      value = std::move(each);
    } else if (Error e = turnAppearance(doc, value, linear, rotation, turned)) {
      return e;
    }
  }
  annot.set("AP", std::move(out));
  return {};
}

// /MK /R turns the widget's appearance counter-clockwise, also where a viewer
// makes it anew; the page turned clockwise by `rotation` no longer does that.
void turnWidgetRotation(Document& doc, Dict& annot, int rotation) {
  Object* mk = annot.get("MK");
  const Dict* chars = mk ? doc.resolve(*mk).as<Dict>() : nullptr;
  Dict own = chars ? *chars : Dict{};  // a copy: it may be shared
  const Object* r = own.get("R");
  const double old = r ? doc.resolve(*r).number() : 0;
  const int64_t before = std::isfinite(old) && std::fmod(old, 90) == 0 ? static_cast<int64_t>(std::fmod(old, 360)) : 0;
  own.set("R", ((before - rotation) % 360 + 360) % 360);
  annot.set("MK", std::move(own));
}

}  // namespace

Matrix product(const Matrix& first, const Matrix& second) {
  const auto& [a, b, c, d, e, f] = first;
  const auto& [p, q, r, s, t, u] = second;
  return {a * p + b * r, a * q + b * s, c * p + d * r, c * q + d * s, e * p + f * r + t, e * q + f * s + u};
}

Matrix matrixOf(const Document& doc, const Dict& dict) {
  Matrix m{1, 0, 0, 1, 0, 0};
  const Object* entry = dict.get("Matrix");
  const Array* a = entry ? doc.resolve(*entry).as<Array>() : nullptr;
  if (!a || a->size() != 6) return m;
  for (size_t i = 0; i < 6; ++i) {
    const Object& n = (*a)[i];
    if (!n.isNumber() || !std::isfinite(n.number())) return {1, 0, 0, 1, 0, 0};
    m[i] = n.number();
  }
  return m;
}

Array matrixArray(const Matrix& m) {
  Array values;
  for (double v : m) values.emplace_back(v + 0.0);  // no -0
  return values;
}

Error turnAnnotations(Document& doc, Dict& page, const Matrix& turn, int rotation,
                      TurnedAnnotations& turned) {
  Object* annots = page.get("Annots");
  Object* list = annots ? doc.resolveMut(*annots) : nullptr;
  Array* items = list ? list->as<Array>() : nullptr;
  if (!items) return {};
  for (Object& item : *items) {
    if (const Ref* r = item.as<Ref>(); r && !turned.annotations.insert(r->num).second) continue;
    Object* resolved = doc.resolveMut(item);
    Dict* annot = resolved ? resolved->as<Dict>() : nullptr;
    if (!annot) continue;
    const Object* flags = annot->get("F");
    const int64_t* f = flags ? doc.resolve(*flags).as<int64_t>() : nullptr;
    const bool noRotate = f && (*f & kNoRotate);
    turnRect(doc, *annot, turn, noRotate);
    if (noRotate) continue;
    for (const char* key : {"QuadPoints", "L", "Vertices", "CL"}) turnPointsOf(doc, annot->get(key), turn);
    if (Object* ink = annot->get("InkList")) {
      if (Object* paths = doc.resolveMut(*ink); paths && paths->is<Array>()) {
        for (Object& path : *paths->as<Array>()) turnPointsOf(doc, &path, turn);
      }
    }
    const Object* subtype = annot->get("Subtype");
    if (subtype && subtype->isName("Widget")) turnWidgetRotation(doc, *annot, rotation);
    if (Error e = turnAppearances(doc, *annot, turn, rotation, turned)) return e;
  }
  return {};
}

}  // namespace sw::pdfstamp
