#include "pdf/repair.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/ascii.h"
#include "pdf/file_image.h"
#include "pdf/lexer.h"
#include "pdf/parser.h"

namespace sw::pdf {
namespace {

struct Header {
  uint32_t num;
  size_t offset;
};

// Every "N G obj" whose number starts after white space or a delimiter.
std::vector<Header> findHeaders(std::string_view src, size_t from) {
  std::vector<Header> out;
  for (size_t p = src.find("obj", from); p != std::string_view::npos; p = src.find("obj", p + 3)) {
    if (p + 3 < src.size() && isPdfRegular(static_cast<unsigned char>(src[p + 3]))) continue;
    size_t i = p;
    while (i > from && isPdfWhitespace(static_cast<unsigned char>(src[i - 1]))) --i;
    size_t genEnd = i;
    while (i > from && isDigit(src[i - 1]) && genEnd - i < 6) --i;
    if (i == genEnd || i == from) continue;
    size_t gap = i;
    while (i > from && isPdfWhitespace(static_cast<unsigned char>(src[i - 1]))) --i;
    if (i == gap) continue;
    size_t numEnd = i;
    uint64_t num = 0;
    while (i > from && isDigit(src[i - 1]) && numEnd - i < 10) --i;
    if (i == numEnd || (i > from && isPdfRegular(static_cast<unsigned char>(src[i - 1])))) continue;
    for (size_t k = i; k < numEnd; ++k) num = num * 10 + static_cast<uint64_t>(src[k] - '0');
    if (num == 0 || num > UINT32_MAX) continue;
    out.push_back({static_cast<uint32_t>(num), i});
  }
  return out;
}

// Offsets of every `keyword` standing as a word of its own.
std::vector<size_t> findKeyword(std::string_view src, size_t from, std::string_view keyword) {
  std::vector<size_t> out;
  const size_t n = keyword.size();
  for (size_t p = src.find(keyword, from); p != std::string_view::npos; p = src.find(keyword, p + n)) {
    if (p > from && isPdfRegular(static_cast<unsigned char>(src[p - 1]))) continue;
    if (p + n < src.size() && isPdfRegular(static_cast<unsigned char>(src[p + n]))) continue;
    out.push_back(p);
  }
  return out;
}

using Spans = std::vector<std::pair<size_t, size_t>>;  // objects read: start, end; in file order

bool insideAnObject(const Spans& spans, size_t at) {
  auto after = std::upper_bound(spans.begin(), spans.end(), std::pair{at, SIZE_MAX});
  return after != spans.begin() && at < std::prev(after)->second;
}

// A read that fails, or a trailer, may run to the end of the file (an
// unclosed string) and the scan goes on inside those bytes; beyond a few
// passes over the file, what looks like structure is taken to be noise.
bool tooDamaged(const Limits& limits, uint64_t examined, size_t fileSize) {
  return examined > limits.maxRebuildPasses * static_cast<uint64_t>(fileSize) + limits.rebuildSlackBytes;
}

Error tooDamagedError() {
  return Error::damaged(
      "pdf: the file is too damaged to rebuild: its object headers and trailers "
      "lead to unreadable data");
}

using Trailers = std::vector<std::pair<size_t, Dict>>;  // offset, dictionary

// Objects pass: reads every object header in file order into doc.objects,
// keeping the newest definition of each number, and collects the object
// streams and the cross-reference streams' dictionaries.
Error readObjects(Document& doc, size_t header, ScanResult& out, Trailers& trailers, Spans& spans) {
  const std::string_view src = doc.image->loaded();
  const std::vector<Header> headers = findHeaders(src, header);

  // The newest header of each number answers an indirect /Length.
  std::map<uint32_t, size_t> newest;
  for (const Header& h : headers) newest[h.num] = h.offset;
  ParseContext context;
  context.length = [&](Ref r) -> std::optional<int64_t> {
    auto it = newest.find(r.num);
    return it == newest.end() ? std::nullopt : integerObjectAt(*doc.image, it->second, r.num);
  };

  std::map<uint32_t, Error> unreadable;  // newest definitions that failed so far
  size_t readUpTo = 0;
  for (const Header& h : headers) {
    if (h.offset < readUpTo) continue;  // inside an object already read
    auto o = parseIndirectObject(doc, h.offset, context);
    if (tooDamaged(doc.limits, context.failedBytes, src.size())) return tooDamagedError();
    if (!o || o->ref.num != h.num) {
      if (!o) unreadable[h.num] = o.error();
      continue;
    }
    unreadable.erase(h.num);
    readUpTo = o->end;
    spans.emplace_back(h.offset, o->end);
    if (o->lengthRepaired)
      doc.notes.push_back("object " + std::to_string(h.num) + ": stream data ends at \"endstream\"");
    if (auto s = o->obj.as<Stream>()) {
      if (s->dict.hasType("ObjStm"))
        out.objectStreams.push_back({h.num, o->ref.gen, h.offset, *s});
      if (s->dict.hasType("XRef")) {
        trailers.emplace_back(h.offset, s->dict);
        out.xrefSections.push_back(h.offset);
      }
    }
    if (Error e = doc.store(h.num, IndirectObject{o->ref.gen, std::move(o->obj)})) return e;
    out.positions[h.num] = h.offset;
  }
  if (!unreadable.empty()) return unreadable.begin()->second;
  return {};
}

// Trailers pass: the dictionary after every "trailer" keyword outside the
// objects read.
Error readTrailers(const Document& doc, size_t header, const Spans& spans, Trailers& trailers) {
  const std::string_view src = doc.image->loaded();
  uint64_t trailerBytes = 0;
  for (size_t keyword : findKeyword(src, header, "trailer")) {
    if (insideAnObject(spans, keyword)) continue;  // a file embedded in a stream
    const size_t at = keyword + 7;
    Lexer lex{src, at};
    auto t = parseObject(lex, doc.limits.maxDepth);
    if (t && t->is<Dict>()) trailers.emplace_back(at, std::move(*t->as<Dict>()));
    trailerBytes += lex.pos - at;
    if (tooDamaged(doc.limits, trailerBytes, src.size())) return tooDamagedError();
  }
  return {};
}

}  // namespace

Result<ScanResult> scanObjects(Document& doc, size_t header) {
  // Headers are searched for in all of the file, in memory.
  if (doc.image->size() > doc.limits.maxRebuildBytes)
    return Error::limit("pdf: the file is damaged and, at " + std::to_string(doc.image->size()) +
                        " bytes, over the limit of " + std::to_string(doc.limits.maxRebuildBytes) +
                        " bytes for rebuilding its object table");
  if (auto whole = doc.image->whole(); !whole) return whole.error();
  ScanResult out;
  Trailers trailers;
  Spans spans;
  if (auto e = readObjects(doc, header, out, trailers, spans)) return e;
  if (auto e = readTrailers(doc, header, spans, trailers)) return e;
  // Classic tables outside the objects read (not those of an embedded file).
  for (size_t at : findKeyword(doc.image->loaded(), header, "xref"))
    if (!insideAnObject(spans, at)) out.xrefSections.push_back(at);
  std::sort(out.xrefSections.begin(), out.xrefSections.end());
  // In file order, later trailers winning.
  std::stable_sort(trailers.begin(), trailers.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [at, dict] : trailers) {
    for (const char* key : kTrailerKeys)
      if (const Object* v = dict.get(key)) out.trailer.set(key, *v);
    out.classic = !dict.hasType("XRef");
  }
  return out;
}

}  // namespace sw::pdf
