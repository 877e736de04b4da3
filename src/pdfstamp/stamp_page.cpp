#include "pdfstamp/stamp_page.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/filters.h"
#include "pdf/pages.h"
#include "pdfstamp/fixed_number.h"
#include "pdfstamp/stamp_layout.h"
#include "platform/parallel.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::Document;
using pdf::makeName;
using pdf::Object;
using pdf::Ref;

Error pageError(int number, std::string_view what) {
  return Error::fail(std::string(what)).withContext("page " + std::to_string(number), "pdf: ");
}

// A rectangle normalised to its lower-left corner and a non-negative size.
struct Box {
  double x0 = 0, y0 = 0, w = 0, h = 0;
};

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

// The page rotation in -270..270; 0 unless a multiple of 90.
int rotationOf(const Document& doc, const Object* value) {
  if (!value) return 0;
  double r = doc.resolve(*value).number();
  if (std::fmod(r, 90) != 0) return 0;  // also NaN
  return static_cast<int>(std::fmod(r, 360));
}

// Turns a rotated page upright: the viewport takes its displayed shape with
// the same lower-left corner, and the page shows no rotation any more.
void fold(Document& doc, Ref pageRef, Dict& page, Box& box, int rotation) {
  if (rotation % 180 != 0) std::swap(box.w, box.h);
  Array rect{box.x0, box.y0, box.x0 + box.w, box.y0 + box.h};
  page.set("MediaBox", rect);
  page.set("CropBox", rect);
  page.erase("Rotate");
  const Object* inherited = pdf::inheritedAttribute(doc, pageRef, "Rotate");
  if (inherited && doc.resolve(*inherited).number() != 0) page.set("Rotate", 0);
}

void appendMatrix(std::string& out, const Matrix& m) {
  for (double v : m) {
    appendFixed(out, v, 5);
    out += ' ';
  }
  out += "cm ";
}

// The matrix that puts the old content of a page folded by `rotation` upright
// into the folded viewport, keeping its lower-left corner (a plain turn about
// the origin would shift a cropped page's content by the corner). Exact sines
// so that no -0.00000 appears.
std::optional<Matrix> turnMatrix(int rotation, const Box& b) {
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

Ref formFor(Document& doc, const StampLayout& layout, StampRun& run) {
  const std::pair key{layout.width, layout.height};
  if (!layout.pageDependent) {
    if (auto it = run.forms.find(key); it != run.forms.end()) return it->second;
  }
  Dict fonts;
  fonts.set("F1", run.font);
  Dict resources;
  resources.set("Font", fonts);
  resources.set("ProcSet", Array{makeName("PDF"), makeName("Text"), makeName("ImageB"),
                                 makeName("ImageC"), makeName("ImageI")});
  Ref resourcesRef = doc.add(resources);

  pdf::Stream form;
  form.dict.set("Type", makeName("XObject"));
  form.dict.set("Subtype", makeName("Form"));
  form.dict.set("BBox", Array{0, 0, layout.width, layout.height});
  form.dict.set("Matrix", Array{1, 0, 0, 1, 0, 0});
  form.dict.set("OC", run.layer);
  form.dict.set("Resources", resourcesRef);
  form.dict.set("Filter", makeName("FlateDecode"));
  form.setData(pdf::flateEncode(layout.content));
  Ref ref = doc.add(std::move(form));
  if (!layout.pageDependent) run.forms.emplace(key, ref);
  return ref;
}

Ref newContent(Document& doc, std::string_view operators) {
  pdf::Stream s;
  s.dict.set("Filter", makeName("FlateDecode"));
  s.setData(pdf::flateEncode(operators));
  return doc.add(std::move(s));
}

// Where the page's resources live: `dict` is changed in place; `holder` is
// the page tree node whose own entries hold it directly (nullptr when it is
// an indirect object).
struct Resources {
  Dict* dict = nullptr;
  Dict* holder = nullptr;
};

// The resources the page inherits. An indirect dictionary becomes the page's
// own /Resources reference. A direct one on an ancestor is changed there and
// stays inherited: copying it into every page would copy every earlier page's
// names too, growing the document with the square of its page count.
Resources pageResources(Document& doc, Ref pageRef, Dict& page) {
  Ref where;
  if (const Object* found = pdf::inheritedAttribute(doc, pageRef, "Resources", &where)) {
    if (const Ref* r = found->as<Ref>()) {
      Object target = *r;
      if (Object* o = doc.resolveMut(target); o && o->is<Dict>()) {
        page.set("Resources", target);
        return {o->as<Dict>(), nullptr};
      }
    } else if (found->is<Dict>()) {
      Object* node = doc.find(where);
      Dict* holder = node ? node->as<Dict>() : nullptr;
      Object* own = holder ? holder->get("Resources") : nullptr;
      if (own && own->is<Dict>()) return {own->as<Dict>(), holder};
    }
  }
  page.set("Resources", Dict{});
  return {page.get("Resources")->as<Dict>(), &page};
}

// The first of prefix0, prefix1, ... that `names` does not hold yet. One pass
// over the keys with the prefix, which sort together.
std::string firstFreeName(const Dict& names, std::string_view prefix) {
  const auto& entries = names.entries();
  auto it = std::lower_bound(entries.begin(), entries.end(), prefix,
                             [](const Dict::Entry& e, std::string_view k) { return e.first < k; });
  std::vector<size_t> taken;
  for (; it != entries.end() && it->first.starts_with(prefix); ++it) {
    std::string_view digits = std::string_view(it->first).substr(prefix.size());
    size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    bool canonical = ec == std::errc() && end == digits.data() + digits.size() &&
                     (digits[0] != '0' || digits.size() == 1);
    if (canonical) taken.push_back(n);
  }
  std::vector<bool> used(taken.size() + 1);
  for (size_t n : taken) {
    if (n < used.size()) used[n] = true;
  }
  size_t free = 0;
  while (used[free]) ++free;
  return std::string(prefix) + std::to_string(free);
}

// Enters `target` in the subdictionary `category` of the resources under the
// first free name with `prefix` and returns the name.
std::string addResource(Document& doc, const Resources& res, const char* category,
                        std::string_view prefix, Ref target) {
  Object* sub = res.dict->get(category);
  Object* resolved = sub ? doc.resolveMut(*sub) : nullptr;
  Dict* names = resolved ? resolved->as<Dict>() : nullptr;
  // A subdictionary that is the node holding the resources cannot be changed
  // without moving the resources under our feet; it is no resource list anyway.
  if (!names || (res.holder && names == res.holder)) {
    res.dict->set(category, Dict{});
    names = res.dict->get(category)->as<Dict>();
  }
  std::string name = firstFreeName(*names, prefix);
  names->set(name, target);
  return name;
}

// The page's content wrapped in " q " and the turn, closed by " Q " and the
// stamp operators: in the one stream when it can be edited, else in streams
// of its own around the existing ones.
Error updateContent(Document& doc, int number, Dict& page, const std::string& turn,
                    const std::string& stampOps, StampRun& run) {
  Array items;
  if (Object* contents = page.get("Contents")) {
    Object* resolved = doc.resolveMut(*contents);
    if (resolved && contents->is<Ref>() && resolved->is<pdf::Stream>()) {
      items.push_back(*contents);
    } else if (resolved && resolved->is<Array>()) {
      items = *resolved->as<Array>();
    }
  }
  if (items.empty()) {
    page.set("Contents", newContent(doc, stampOps));
    return {};
  }

  const std::string head = " q " + turn;
  const std::string tail = " Q " + stampOps;
  const bool single = items.size() == 1;
  const Ref* first = items.front().as<Ref>();
  Object* firstObj = first && !run.shared.contains(first->num) ? doc.find(*first) : nullptr;
  if (pdf::Stream* stream = firstObj ? firstObj->as<pdf::Stream>() : nullptr) {
    auto old = pdf::decodeStream(doc, *stream);
    if (old) {
      std::string data = std::move(*old);
      data.insert(0, head);
      if (single) data += tail;
      run.pendingBytes += data.size();
      run.pending.push_back({number, stream, std::move(data)});
      if (!single) {
        items.emplace_back(newContent(doc, tail));
        page.set("Contents", std::move(items));
      }
      return {};
    }
    if (Error e = pdf::budgetSpent(doc)) return e;
  }

  // Shared with another page, or not decodable: leave it as it is.
  Array wrapped;
  wrapped.reserve(items.size() + 2);
  wrapped.push_back(newContent(doc, head));
  for (Object& item : items) wrapped.push_back(std::move(item));
  wrapped.push_back(newContent(doc, tail));
  page.set("Contents", std::move(wrapped));
  return {};
}

}  // namespace

std::unordered_set<uint32_t> sharedContents(const Document& doc, const std::vector<Ref>& pages) {
  std::unordered_set<uint32_t> seen, shared;
  for (Ref pageRef : pages) {
    const Object* pageObj = doc.find(pageRef);
    const Dict* page = pageObj ? pageObj->as<Dict>() : nullptr;
    const Object* contents = page ? page->get("Contents") : nullptr;
    if (!contents) continue;
    auto count = [&](const Object& item) {
      if (const Ref* ref = item.as<Ref>(); ref && !seen.insert(ref->num).second) {
        shared.insert(ref->num);
      }
    };
    if (const Array* items = doc.resolve(*contents).as<Array>()) {
      for (const Object& item : *items) count(item);
    } else {
      count(*contents);
    }
  }
  return shared;
}

Error stampPage(Document& doc, Ref pageRef, int number, int count, const StampSpec& stamp,
                StampRun& run) {
  Object* pageObj = doc.find(pageRef);
  Dict* page = pageObj ? pageObj->as<Dict>() : nullptr;
  if (!page) return pageError(number, "page object is not a dictionary");

  auto box = boxOf(doc, pdf::inheritedAttribute(doc, pageRef, "CropBox"));
  if (!box) box = boxOf(doc, pdf::inheritedAttribute(doc, pageRef, "MediaBox"));
  if (!box) return pageError(number, "no usable MediaBox");
  const int rotation = rotationOf(doc, pdf::inheritedAttribute(doc, pageRef, "Rotate"));
  std::string turn;
  if (rotation != 0) {
    fold(doc, pageRef, *page, *box, rotation);
    if (auto m = turnMatrix(rotation, *box)) {
      appendMatrix(turn, *m);
      turnAnnotations(doc, *page, *m, rotation, run.annotations);
      turnPatterns(doc, pageRef, *page, *m, run.patterns);
    }
  }

  StampLayout layout = layoutStamp(stamp, number, count, box->w, box->h);
  for (auto& [glyph, text] : layout.glyphs) {
    auto [it, added] = run.glyphs.emplace(glyph, text);
    if (!added && it->second.empty()) it->second = std::move(text);
  }
  Ref form = formFor(doc, layout, run);

  // Turn the box about its centre and put that centre on the viewport's.
  const double angle = stamp.rotation * std::numbers::pi / 180;
  const double c = std::cos(angle), t = std::sin(angle);
  const double w = layout.width, h = layout.height;
  const double tx = box->x0 + box->w / 2 + h / 2 * t - w / 2 * c;
  const double ty = box->y0 + box->h / 2 - h / 2 * c - w / 2 * t;
  const Matrix place{c, t, -t, c, tx, ty};

  Resources res = pageResources(doc, pageRef, *page);
  std::string gs = addResource(doc, res, "ExtGState", "GS", run.state);
  std::string fm = addResource(doc, res, "XObject", "Fm", form);

  std::string stampOps = " /Artifact <</Subtype /Watermark /Type /Pagination >>BDC q ";
  appendMatrix(stampOps, place);
  stampOps += "/" + gs + " gs /" + fm + " Do Q EMC ";
  if (Error e = updateContent(doc, number, *page, turn, stampOps, run)) {
    return e;
  }
  return run.pendingBytes < doc.limits.stampBatchBytes ? Error{} : encodePending(doc, run);
}

Error encodePending(const Document& doc, StampRun& run) {
  std::vector<Error> errors(run.pending.size());
  platform::forEachParallel(run.pending.size(), [&](size_t i) {
    StampRun::Encoding& job = run.pending[i];
    errors[i] = pdf::encodeStream(doc, *job.stream, job.data);
    job.data = std::string();
  });
  std::vector<StampRun::Encoding> done = std::move(run.pending);
  run.pending.clear();
  run.pendingBytes = 0;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (errors[i]) return pageError(done[i].page, errors[i].text());
  }
  return {};
}

}  // namespace sw::pdfstamp
