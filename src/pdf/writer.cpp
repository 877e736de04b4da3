#include "pdf/writer.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <vector>

#include "pdf/filters.h"
#include "pdf/security.h"
#include "pdf/serialize.h"
#include "pdf/stream_data.h"
#include "pdf/xref.h"

namespace sw::pdf {
namespace {

constexpr size_t kObjectsPerStream = 100;
constexpr size_t kFlushSize = 1 << 16;
constexpr uint64_t kMaxClassicOffset = 9999999999;  // ten digits

// Output text with its running offset, handed to the sink in pieces.
class Output {
 public:
  explicit Output(const ByteSink& sink) : sink_(sink) {}

  uint64_t offset() const { return flushed_ + text_.size(); }
  std::string& text() { return text_; }  // for small pieces

  // Bulk bytes, passed to the sink without a copy when large.
  void bytes(std::string_view data) {
    if (data.size() < kFlushSize) {
      text_ += data;
      return;
    }
    flush();
    send(data);
  }

  void flushIfFull() {
    if (text_.size() >= kFlushSize) flush();
  }

  Error finish() {
    flush();
    return error_;
  }
  bool failed() const { return error_.failed(); }

 private:
  void flush() {
    send(text_);
    text_.clear();
  }
  void send(std::string_view data) {
    if (!error_ && !data.empty()) error_ = sink_(data);
    flushed_ += data.size();
  }

  const ByteSink& sink_;
  std::string text_;
  uint64_t flushed_ = 0;
  Error error_;
};

// Which objects are written, and how.
struct Plan {
  std::vector<Ref> plain;   // written on their own, in this order (the catalog first)
  std::vector<Ref> packed;  // written inside new object streams, in this order
  std::unordered_map<uint32_t, uint16_t> written;  // number -> generation of every written object

  bool keeps(Ref r) const {
    auto it = written.find(r.num);
    return it != written.end() && it->second == r.gen;
  }
};

// The object behind `r` when it is to be written: present, not null (a
// reference to it means null, so it is left out with its references), and
// not one of the input's own cross-reference or object streams, which the
// output replaces.
const Object* writable(const Document& doc, Ref r) {
  const Object* o = doc.find(r);
  if (o && o->isNull()) return nullptr;
  if (const Stream* s = o ? o->as<Stream>() : nullptr) {
    if (s->dict.hasType("XRef") || s->dict.hasType("ObjStm")) return nullptr;
  }
  return o;
}

// Appends the references held in `o` in writing order. A stream's /Length is
// skipped: the writer puts the real size in its place. False when `o` nests
// deeper than `depthLeft`.
bool collectRefs(const Object& o, std::vector<Ref>& out, int depthLeft) {
  if (depthLeft < 0) return false;
  if (const Ref* r = o.as<Ref>()) {
    out.push_back(*r);
  } else if (const Array* a = o.as<Array>()) {
    for (const Object& e : *a) {
      if (!collectRefs(e, out, depthLeft - 1)) return false;
    }
  } else if (const Dict* d = o.dict()) {
    bool stream = o.is<Stream>();
    for (const auto& [key, value] : d->entries()) {
      if (stream && key == "Length") continue;
      if (!collectRefs(value, out, depthLeft - 1)) return false;
    }
  }
  return true;
}

// Walks the objects reachable from `starts`, depth first in writing order,
// adding each one not yet in the plan. Objects reached here from the page tree
// or the structure tree (`tree`) go into object streams where they may.
Error walk(const Document& doc, const Object& starts, bool tree, bool packing, Plan& plan) {
  std::vector<Ref> stack, refs;
  if (!collectRefs(starts, refs, doc.limits.maxDepth)) {
    return Error::limit("pdf: an object nests deeper than " + std::to_string(doc.limits.maxDepth) +
                        " levels");
  }
  stack.assign(refs.rbegin(), refs.rend());
  while (!stack.empty()) {
    Ref r = stack.back();
    stack.pop_back();
    if (plan.written.contains(r.num)) continue;
    const Object* o = writable(doc, r);
    if (!o) continue;
    plan.written.emplace(r.num, r.gen);
    bool pack = packing && tree && r.gen == 0 && !o->is<Stream>();
    (pack ? plan.packed : plan.plain).push_back(r);
    refs.clear();
    if (!collectRefs(*o, refs, doc.limits.maxDepth)) {
      return Error::limit("pdf: object " + refText(r) + " nests deeper than " +
                          std::to_string(doc.limits.maxDepth) + " levels");
    }
    stack.insert(stack.end(), refs.rbegin(), refs.rend());
  }
  return {};
}

Result<Plan> makePlan(const Document& doc, Ref catalogRef, const Ref* infoRef, bool packing) {
  Plan plan;
  const Object& catalog = *doc.find(catalogRef);
  const Object* info = infoRef ? writable(doc, *infoRef) : nullptr;
  // The catalog and the information dictionary are written plain, first.
  plan.written.emplace(catalogRef.num, catalogRef.gen);
  plan.plain.push_back(catalogRef);
  if (info && plan.written.emplace(infoRef->num, infoRef->gen).second) plan.plain.push_back(*infoRef);
  // So is the encryption dictionary, whose strings stay as they are.
  const Object* encrypt = doc.trailer.get("Encrypt");
  if (const Ref* r = encrypt ? encrypt->as<Ref>() : nullptr; r && doc.find(*r)) {
    if (plan.written.emplace(r->num, r->gen).second) plan.plain.push_back(*r);
  }

  const Dict& cat = *catalog.dict();
  for (const char* key : {"Pages", "StructTreeRoot"}) {
    if (const Object* root = cat.get(key)) {
      if (Error e = walk(doc, *root, true, packing, plan)) return e;
    }
  }
  if (Error e = walk(doc, catalog, false, packing, plan)) return e;
  if (info) {
    if (Error e = walk(doc, *info, false, packing, plan)) return e;
  }
  return plan;
}

void appendIndirectHeader(std::string& t, Ref r) {
  appendInteger(t, r.num);
  t += ' ';
  appendInteger(t, r.gen);
  t += " obj\n";
}

// Stream data still in the input, copied from it in pieces; enciphered for
// its object on the way when the document is encrypted.
Error writeInputData(Output& out, const Document& doc, Ref r, const Stream& s, const KeepRef& keep,
                     const SecurityState* security) {
  std::optional<PieceCipher> cipher;
  if (security) {
    auto c = PieceCipher::encipher(*security, r, s.dict);
    if (!c) return c.error();
    cipher.emplace(std::move(*c));
  }
  auto length = storedLength(doc, s);
  if (!length) return length.error();
  appendStreamDict(out.text(), s.dict, cipher ? cipher->encipheredLength(*length) : *length, keep);
  out.text() += "\nstream\n";
  if (Error e = forEachPiece(doc, s, [&out, &cipher](std::string_view piece) -> Error {
        if (!cipher) {
          out.bytes(piece);
          return {};
        }
        auto enciphered = cipher->update(piece);
        if (!enciphered) return enciphered.error();
        out.bytes(*enciphered);
        return {};
      }))
    return e;
  if (cipher) {
    auto end = cipher->finish();
    if (!end) return end.error();
    out.bytes(*end);
  }
  return {};
}

// Every plain object's strings and stream data leave through here, enciphered
// for their object when the document is encrypted.
Error writeIndirect(Output& out, const Document& doc, Ref r, const Object& plain,
                    const KeepRef& keep, const SecurityState* security) {
  Object enciphered;
  if (security) {
    enciphered = plain;
    if (Error e = encryptObject(*security, r, enciphered)) return e;
  }
  const Object& o = security ? enciphered : plain;
  std::string& t = out.text();
  appendIndirectHeader(t, r);
  if (const Stream* s = o.as<Stream>()) {
    if (s->input) {
      if (Error e = writeInputData(out, doc, r, *s, keep, security)) return e;
    } else {
      appendStreamDict(t, s->dict, s->data.size(), keep);
      t += "\nstream\n";
      out.bytes(s->data);
    }
    out.text() += "\nendstream\nendobj\n";
  } else {
    appendObject(t, o, keep);
    t += "\nendobj\n";
  }
  out.flushIfFull();
  return {};
}

// Packs `refs` into object streams of at most 100 objects (ISO 32000 7.5.7),
// numbered from `next` on.
Error writeObjectStreams(Output& out, const Document& doc, const std::vector<Ref>& refs,
                         uint32_t& next, const KeepRef& keep, std::vector<XrefEntry>& xref) {
  std::string header, body;
  for (size_t start = 0; start < refs.size(); start += kObjectsPerStream) {
    size_t end = std::min(refs.size(), start + kObjectsPerStream);
    uint32_t num = next++;
    header.clear();
    body.clear();
    for (size_t i = start; i < end; ++i) {
      if (i > start) header += ' ';
      appendInteger(header, refs[i].num);
      header += ' ';
      appendInteger(header, static_cast<int64_t>(body.size()));
      appendObject(body, *doc.find(refs[i]), keep);
      body += '\n';
      xref.push_back({refs[i].num, XrefKind::InStream, 0, num, static_cast<uint32_t>(i - start)});
    }
    header += '\n';
    Stream s;
    s.dict.set("Type", makeName("ObjStm"));
    s.dict.set("N", static_cast<int64_t>(end - start));
    s.dict.set("First", static_cast<int64_t>(header.size()));
    s.dict.set("Filter", makeName("FlateDecode"));
    s.setData(flateEncode(header + body));
    xref.push_back({num, XrefKind::InFile, 0, out.offset(), 0});
    if (Error e = writeIndirect(out, doc, Ref{num, 0}, Object(std::move(s)), keep, doc.security.get())) {
      return e;
    }
  }
  return {};
}

// Start and count of each run of consecutive numbers in sorted `xref`.
std::vector<std::pair<uint32_t, uint32_t>> runs(const std::vector<XrefEntry>& xref) {
  std::vector<std::pair<uint32_t, uint32_t>> result;
  for (const XrefEntry& e : xref) {
    if (!result.empty() && result.back().first + result.back().second == e.num) {
      ++result.back().second;
    } else {
      result.emplace_back(e.num, 1);
    }
  }
  return result;
}

int bytesFor(uint64_t v) {
  int n = 1;
  while (n < 8 && (v >> (8 * n)) != 0) ++n;
  return n;
}

void putBigEndian(std::string& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

Dict trailerEntries(const Document& doc, uint64_t size) {
  Dict d;
  for (const char* key : kTrailerKeys) {
    if (const Object* v = doc.trailer.get(key)) d.set(key, *v);
  }
  d.set("Size", static_cast<int64_t>(size));
  return d;
}

// A Flate-compressed cross-reference stream with /W [1 n 2] (ISO 32000 7.5.8).
void writeXrefStream(Output& out, const Document& doc, uint32_t num, std::vector<XrefEntry> xref) {
  uint64_t offset = out.offset();
  uint64_t size = uint64_t{num} + 1;
  xref.push_back({num, XrefKind::InFile, 0, offset, 0});
  std::sort(xref.begin(), xref.end(), [](auto& a, auto& b) { return a.num < b.num; });
  int width = bytesFor(std::max(size, offset));

  std::string data;
  data.reserve(xref.size() * static_cast<size_t>(width + 3));
  for (const XrefEntry& e : xref) {
    data += static_cast<char>(e.kind);
    putBigEndian(data, e.offset, width);
    putBigEndian(data, e.kind == XrefKind::InStream ? e.index : e.gen, 2);
  }
  Array index;
  for (auto [first, count] : runs(xref)) {
    index.emplace_back(static_cast<int64_t>(first));
    index.emplace_back(static_cast<int64_t>(count));
  }
  Stream s;
  s.dict = trailerEntries(doc, size);
  s.dict.set("Type", makeName("XRef"));
  s.dict.set("Filter", makeName("FlateDecode"));
  s.dict.set("W", Array{1, width, 2});
  s.dict.set("Index", std::move(index));
  s.setData(flateEncode(data));
  (void)writeIndirect(out, doc, Ref{num, 0}, Object(std::move(s)), {}, nullptr);  // never enciphered, so never fails
  std::string& t = out.text();
  t += "startxref\n";
  appendInteger(t, static_cast<int64_t>(offset));
  t += "\n%%EOF\n";
}

// The classic table (ISO 32000 7.5.4) with its trailer.
Error writeClassicTable(Output& out, const Document& doc, std::vector<XrefEntry> xref) {
  uint64_t offset = out.offset();
  if (offset > kMaxClassicOffset) {
    return Error::limit("pdf: the output is too large for a cross-reference table");
  }
  std::sort(xref.begin(), xref.end(), [](auto& a, auto& b) { return a.num < b.num; });
  std::string& t = out.text();
  t += "xref\n";
  size_t i = 0;
  for (auto [first, count] : runs(xref)) {
    t += std::to_string(first) + ' ' + std::to_string(count) + '\n';
    for (uint32_t k = 0; k < count; ++k, ++i) {
      const XrefEntry& e = xref[i];
      char line[32];
      std::snprintf(line, sizeof line, "%010llu %05u %c \n",
                    static_cast<unsigned long long>(e.offset), unsigned{e.gen},
                    e.kind == XrefKind::Free ? 'f' : 'n');
      t += line;
    }
    out.flushIfFull();
  }
  std::string& tail = out.text();
  tail += "trailer\n";
  appendObject(tail, Object(trailerEntries(doc, uint64_t{xref.back().num} + 1)));
  tail += "\nstartxref\n";
  appendInteger(tail, static_cast<int64_t>(offset));
  tail += "\n%%EOF\n";
  return {};
}

}  // namespace

Error checkWritable(const Document& doc) {
  if (doc.trailer.get("Encrypt") && !doc.security) {
    return Error::internal("pdf: the document's encryption was not opened");
  }
  const Object* root = doc.trailer.get("Root");
  if (!root || !root->is<Ref>() || !doc.catalog()) {
    return Error::damaged("pdf: the trailer's /Root is not a reference to a catalog");
  }
  return {};
}

Error writeDocument(const Document& doc, const WriteOptions& options, const ByteSink& sink) {
  if (Error e = checkWritable(doc)) return e;
  Ref catalogRef = *doc.trailer.get("Root")->as<Ref>();
  const Object* info = doc.trailer.get("Info");
  const Ref* infoRef = info ? info->as<Ref>() : nullptr;

  // An encrypted input with a classic table keeps that form.
  bool classic = options.classicTable || (doc.security && doc.classicXref);
  Result<Plan> plan = makePlan(doc, catalogRef, infoRef, !classic);
  if (!plan) return plan.error();
  KeepRef keep = [&p = *plan](Ref r) { return p.keeps(r); };

  uint32_t highest = 0;
  for (const auto& [num, gen] : plan->written) highest = std::max(highest, num);
  size_t newObjects = (plan->packed.size() + kObjectsPerStream - 1) / kObjectsPerStream + 1;
  if (uint64_t{highest} + newObjects >= UINT32_MAX) {
    return Error::limit("pdf: no object numbers left for the cross-reference data");
  }

  Output out(sink);
  out.text() += "%PDF-" + doc.version + "\n%\xE2\xE3\xCF\xD3\n";
  std::vector<XrefEntry> xref{{0, XrefKind::Free, 65535, 0, 0}};
  for (Ref r : plan->plain) {
    xref.push_back({r.num, XrefKind::InFile, r.gen, out.offset(), 0});
    if (Error e = writeIndirect(out, doc, r, *doc.find(r), keep, doc.security.get())) return e;
    if (out.failed()) return out.finish();
  }
  uint32_t next = highest + 1;
  if (Error e = writeObjectStreams(out, doc, plan->packed, next, keep, xref)) return e;
  if (classic) {
    if (Error e = writeClassicTable(out, doc, std::move(xref))) return e;
  } else {
    writeXrefStream(out, doc, next, std::move(xref));
  }
  return out.finish();
}

Result<std::string> writeDocument(const Document& doc, const WriteOptions& options) {
  std::string result;
  if (doc.source) result.reserve(static_cast<size_t>(doc.source->size) + kFlushSize);  // about the size of the input
  Error e = writeDocument(doc, options, [&result](std::string_view piece) {
    result += piece;
    return Error{};
  });
  if (e) return e;
  return result;
}

}  // namespace sw::pdf
