#include "pdf/optimise.h"

#include <bit>
#include <functional>
#include <unordered_map>
#include <vector>

#include "pdf/check.h"
#include "pdf/pages.h"
#include "pdf/stream_data.h"

namespace sw::pdf {
namespace {

size_t mix(size_t h, size_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); }

// Hashing and equality of objects with references followed (deep equality),
// to the nesting limit; beyond it objects count as unequal.
class DeepCompare {
 public:
  explicit DeepCompare(const Document& doc) : doc_(doc) {}

  bool exhausted() const { return steps_ >= doc_.limits.maxCompareSteps; }

  // Each indirect object is hashed once, so shared graphs cost their size and
  // no more; a reference back to an object still being hashed counts as a
  // fixed value.
  size_t hashObject(uint32_t num, const Object& o, int depth = 0) {
    constexpr size_t kInProgress = 0x5bd1e995;
    if (auto [it, fresh] = memo_.try_emplace(num, kInProgress); !fresh) return it->second;
    size_t h = hash(o, depth);
    memo_[num] = h;
    return h;
  }

  bool equal(const Object& a, const Object& b, int depth) {
    if (++steps_ >= doc_.limits.maxCompareSteps || depth > doc_.limits.maxDepth) return false;
    if (a.is<Ref>() && b.is<Ref>() && *a.as<Ref>() == *b.as<Ref>()) return true;
    const Object& x = doc_.resolve(a);
    const Object& y = doc_.resolve(b);
    if (x.value.index() != y.value.index()) return false;
    if (const Array* xa = x.as<Array>()) {
      const Array& ya = *y.as<Array>();
      if (xa->size() != ya.size()) return false;
      for (size_t i = 0; i < xa->size(); ++i) {
        if (!equal((*xa)[i], ya[i], depth + 1)) return false;
      }
      return true;
    }
    if (const Stream* xs = x.as<Stream>()) {
      const Stream& ys = *y.as<Stream>();
      Result<bool> same = sameStoredBytes(doc_, *xs, ys);  // unreadable: merged with nothing
      return same && *same && equalDicts(xs->dict, ys.dict, depth, true);
    }
    if (const Dict* xd = x.as<Dict>()) return equalDicts(*xd, *y.as<Dict>(), depth);
    return x == y;
  }

 private:
  // A stream's /Length (direct or not) is left out: equal data has equal length.
  bool equalDicts(const Dict& a, const Dict& b, int depth, bool stream = false) {
    auto ea = a.entries().begin(), eb = b.entries().begin();
    for (;; ++ea, ++eb) {
      if (stream && ea != a.entries().end() && ea->first == "Length") ++ea;
      if (stream && eb != b.entries().end() && eb->first == "Length") ++eb;
      if (ea == a.entries().end() || eb == b.entries().end()) break;
      if (ea->first != eb->first || !equal(ea->second, eb->second, depth + 1)) return false;
    }
    return ea == a.entries().end() && eb == b.entries().end();
  }

  size_t hash(const Object& o, int depth) {
    if (++steps_ >= doc_.limits.maxCompareSteps || depth > doc_.limits.maxDepth) return 0;
    if (const Ref* r = o.as<Ref>()) {
      const Object* target = doc_.find(*r);
      if (!target) return 0;  // null
      return hashObject(r->num, *target, depth + 1);
    }
    size_t h = o.value.index();
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t>) {
            h = mix(h, static_cast<size_t>(v));
          } else if constexpr (std::is_same_v<T, double>) {
            h = mix(h, std::bit_cast<uint64_t>(v));
          } else if constexpr (std::is_same_v<T, Name>) {
            h = mix(h, std::hash<std::string>{}(v.value));
          } else if constexpr (std::is_same_v<T, String>) {
            h = mix(h, std::hash<std::string>{}(v.bytes));
          } else if constexpr (std::is_same_v<T, Array>) {
            for (const Object& e : v) h = mix(h, hash(e, depth + 1));
          } else if constexpr (std::is_same_v<T, Dict>) {
            h = mix(h, hashDict(v, depth, false));
          } else if constexpr (std::is_same_v<T, Stream>) {
            h = mix(h, hashDict(v.dict, depth, true));
            h = mix(h, hashData(v));
          }
        },
        o.value);
    return h;
  }

  // Data in the input is hashed piece by piece; unreadable data hashes to 0.
  size_t hashData(const Stream& s) {
    if (!s.input) return std::hash<std::string_view>{}(s.data);
    size_t h = 0;
    Error e = forEachPiece(doc_, s, [&h](std::string_view piece) {
      h = mix(h, std::hash<std::string_view>{}(piece));
      return Error{};
    });
    return e ? 0 : h;
  }

  size_t hashDict(const Dict& d, int depth, bool stream) {
    size_t h = 0;
    for (const auto& [key, value] : d.entries()) {
      if (stream && key == "Length") continue;
      h = mix(h, std::hash<std::string>{}(key));
      h = mix(h, hash(value, depth + 1));
    }
    return h;
  }

  const Document& doc_;
  std::unordered_map<uint32_t, size_t> memo_;  // object number -> hash
  uint64_t steps_ = 0;
};

enum class Kind { none, font, image };

Kind kindOf(const Object& o) {
  if (const Dict* d = o.as<Dict>()) {
    return d->hasType("Font") ? Kind::font : Kind::none;
  }
  if (const Stream* s = o.as<Stream>()) {
    const Object* subtype = s->dict.get("Subtype");
    return subtype && subtype->isName("Image") ? Kind::image : Kind::none;
  }
  return Kind::none;
}

// Duplicate object number -> the reference of the copy kept.
using Merged = std::unordered_map<uint32_t, Ref>;

void rewriteRefs(Object& o, const Merged& merged, const Document& doc, int depthLeft) {
  if (depthLeft < 0) return;
  if (Ref* r = o.as<Ref>()) {
    auto it = merged.find(r->num);
    if (it != merged.end() && doc.objects.at(r->num).gen == r->gen) *r = it->second;
  } else if (Array* a = o.as<Array>()) {
    for (Object& e : *a) rewriteRefs(e, merged, doc, depthLeft - 1);
  } else if (Dict* d = o.dict()) {
    for (auto& entry : d->entries()) rewriteRefs(entry.second, merged, doc, depthLeft - 1);
  }
}

// Merges fonts equal in every entry and images with equal dictionaries and
// data: every reference is pointed at the first copy and the others removed.
void mergeDuplicates(Document& doc) {
  DeepCompare compare(doc);
  // (kind, hash) -> the distinct objects seen with it
  std::unordered_map<size_t, std::vector<Ref>> keepers;
  Merged merged;
  for (const auto& [num, io] : doc.objects) {
    Kind kind = kindOf(io.obj);
    if (kind == Kind::none) continue;
    Ref ref{num, io.gen};
    size_t key = mix(static_cast<size_t>(kind), compare.hashObject(num, io.obj));
    if (compare.exhausted()) break;
    std::vector<Ref>& same = keepers[key];
    bool found = false;
    for (Ref k : same) {
      if (compare.equal(Object(k), Object(ref), 0)) {
        merged.emplace(num, k);
        found = true;
        break;
      }
    }
    if (!found) same.push_back(ref);
  }
  if (merged.empty()) return;
  for (auto& [num, io] : doc.objects) rewriteRefs(io.obj, merged, doc, doc.limits.maxDepth);
  for (auto& entry : doc.trailer.entries()) rewriteRefs(entry.second, merged, doc, doc.limits.maxDepth);
  for (const auto& [num, keeper] : merged) doc.objects.erase(num);
}

}  // namespace

Error optimiseDocument(Document& doc) {
  Result<std::vector<Ref>> pages = pageList(doc);
  if (!pages) return pages.error();
  if (!pages->empty()) {
    mergeDuplicates(doc);
    doc.catalog()->erase("PieceInfo");
  }
  return checkFormFonts(doc);
}

}  // namespace sw::pdf
