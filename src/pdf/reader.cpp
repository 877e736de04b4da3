#include "pdf/reader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include "pdf/file_image.h"
#include "pdf/filters.h"
#include "pdf/found_sections.h"
#include "pdf/lexer.h"
#include "pdf/object_stream.h"
#include "pdf/pages.h"
#include "pdf/parser.h"
#include "pdf/repair.h"
#include "pdf/security.h"
#include "pdf/xref.h"

namespace sw::pdf {
namespace {

bool knownVersion(std::string_view v) {
  return (v.size() == 3 && v[0] == '1' && v[1] == '.' && v[2] >= '0' && v[2] <= '7') || v == "2.0";
}

// The first `window` bytes of the file where they hold what is looked for,
// else the whole file (one small enough to rebuild): the search then finds
// what a search of the whole finds.
Result<std::string_view> headOf(const Document& doc, uint64_t window,
                                const std::function<bool(std::string_view)>& holds) {
  const FileImage& image = *doc.image;
  auto head = image.upTo(0, window);
  if (!head || holds(*head) || head->size() == image.size() || image.size() > doc.limits.maxRebuildBytes)
    return head;
  return image.whole();
}

// The offset of "%PDF-"; bytes before it shift every offset in the file.
Result<size_t> readHeader(Document& doc) {
  auto text = headOf(doc, kFirstWindow, [](std::string_view head) {
    const size_t at = head.find("%PDF-");
    return at != std::string_view::npos && head.find_first_of("\r\n", at + 8) != std::string_view::npos;
  });
  if (!text) return text.error();
  const std::string_view src = *text;
  const size_t at = src.find("%PDF-");
  if (at == std::string_view::npos)
    return Error::damaged(std::string(kXrefFailed) + "no \"%PDF-\" header in the file");
  const std::string_view version = src.substr(at + 5, 3);
  if (!knownVersion(version))  // fixed text: users and scripts match it
    return Error::unsupported(std::string(kXrefFailed) +
                              "headerVersion: unknown PDF Header Version: " + std::string(version));
  if (src.find_first_of("\r\n", at + 8) == std::string_view::npos)
    return Error::damaged("pdf: the header line \"%PDF-" + std::string(version) +
                          "\" has no line end");
  doc.version = version;
  if (at > 0) doc.notes.push_back(std::to_string(at) + " bytes before the header");
  return at;
}

// The file's last bytes before any trailing white space: at most `n` of them.
Result<std::string> lastBytes(const ByteSource& source, size_t n) {
  constexpr uint64_t kPiece = 1 << 16;
  std::string piece;
  for (uint64_t end = source.size; end > 0;) {
    const uint64_t start = end > kPiece ? end - kPiece : 0;
    piece.resize(static_cast<size_t>(end - start));
    if (Error e = source.readAt(start, std::span<char>(piece))) return e;
    size_t kept = piece.size();
    while (kept > 0 && isPdfWhitespace(static_cast<unsigned char>(piece[kept - 1]))) --kept;
    if (kept > 0) {
      const uint64_t textEnd = start + kept;
      const uint64_t from = textEnd > n ? textEnd - n : 0;
      std::string text(static_cast<size_t>(textEnd - from), '\0');
      if (Error e = source.readAt(from, std::span<char>(text))) return e;
      return text;
    }
    end = start;
  }
  return std::string();
}

// A file still being written ends before its "%%EOF": only that marker, or
// its last line cut off inside it, counts as an end.
Error checkEnd(Document& doc) {
  // Enough to see the marker and whether a line end stands before a cut one.
  auto text = lastBytes(*doc.source, 6);
  if (!text) return text.error();
  const std::string_view src = *text;
  if (src.ends_with("%%EOF")) return {};
  const size_t lineEnd = src.find_last_of("\r\n");
  const std::string_view last = src.substr(lineEnd == std::string_view::npos ? 0 : lineEnd + 1);
  if (last == "%%EO" || last == "%%E" || last == "%%" || last == "%") {
    doc.notes.push_back("the end marker is cut off as \"" + std::string(last) + "\"");
    return {};
  }
  return Error::damaged("pdf: the file does not end with \"%%EOF\" (it may be cut off)");
}

// How reading the objects ends: read, or with damage that calls for the
// object table to be rebuilt by a scan of the file, or with the file's failure.
class ReadOutcome {
 public:
  ReadOutcome() = default;
  // So that a step's error is returned as it is: no error means read.
  ReadOutcome(Error e) : state_(e ? State::failed : State::read), error_(std::move(e)) {}
  static ReadOutcome rebuild(std::string damage) {
    ReadOutcome o;
    o.state_ = State::rebuild;
    o.damage_ = std::move(damage);
    return o;
  }

  bool read() const { return state_ == State::read; }
  bool needsRebuild() const { return state_ == State::rebuild; }
  bool failed() const { return state_ == State::failed; }
  const Error& error() const { return error_; }
  const std::string& damage() const { return damage_; }  // why a rebuild is needed

 private:
  enum class State { read, rebuild, failed };
  State state_ = State::read;
  Error error_;
  std::string damage_;
};

// Objects inside object streams, still to be loaded.
struct Pending {
  std::vector<XrefEntry> compressed;  // from the cross-reference data
  std::map<uint32_t, size_t> offsets;  // of the object streams in the file, for messages
  const ScanResult* scan = nullptr;   // or, after a rebuild, every object stream found
  const FoundSections* sections = nullptr;  // and what the sections found list
};

bool isStreamOfType(const Object& o, std::string_view type) {
  auto s = o.as<Stream>();
  return s && s->dict.hasType(type);
}

// After a rebuild. An object that a cross-reference section lists comes from
// where its newest listing says: from the object stream of that number
// written last before the listing's reach, or, when defined directly after
// that, from that definition; listed as free, it is gone. An object no
// readable listing names goes by file order, like direct objects: the last
// object stream holding it wins unless a direct definition follows.
Error expandFoundObjectStreams(Document& doc, const ScanResult& scan, const FoundSections& sections) {
  const auto& listings = sections.listings;
  const std::map<uint32_t, size_t>& direct = scan.positions;
  auto directAfter = [&](uint32_t num, size_t at) {
    auto d = direct.find(num);
    return d != direct.end() && d->second > at;
  };
  std::map<uint32_t, std::vector<size_t>> instances;  // object stream number -> offsets
  for (const FoundObjectStream& f : scan.objectStreams) instances[f.num].push_back(f.offset);
  auto named = [&](const Listing& l) -> std::optional<size_t> {
    if (l.entry.kind != XrefKind::InStream) return std::nullopt;
    auto it = instances.find(static_cast<uint32_t>(l.entry.offset));
    if (it == instances.end()) return std::nullopt;
    auto after = std::lower_bound(it->second.begin(), it->second.end(), l.reach);
    if (after == it->second.begin()) return std::nullopt;
    return *std::prev(after);
  };

  for (const auto& [num, l] : listings)
    if (l.entry.kind == XrefKind::Free && !directAfter(num, l.reach)) doc.objects.erase(num);
  for (const FoundObjectStream& f : scan.objectStreams) {
    Object copy(f.stream);  // deciphered like the objects read before it
    if (doc.security)
      if (Error e = decryptObject(*doc.security, Ref{f.num, f.gen}, copy)) return e;
    auto stream = openObjectStream(doc, Ref{f.num, f.gen}, f.offset, *copy.as<Stream>());
    if (!stream) return stream.error();
    const bool replaced = direct.at(f.num) != f.offset;
    for (size_t i = 0; i < stream->members.size(); ++i) {
      const uint32_t member = stream->members[i].first;
      if (member == 0 || member == f.num) continue;
      if (auto l = listings.find(member); l != listings.end()) {
        if (directAfter(member, l->second.reach) || named(l->second) != f.offset) continue;
      } else if (replaced || directAfter(member, f.offset)) {
        continue;
      }
      auto obj = parseMember(doc, *stream, i);
      if (!obj) return obj.error();
      if (Error e = doc.store(member, IndirectObject{0, std::move(*obj)})) return e;
    }
  }
  return {};
}

// Loads the objects of the object streams. An object stream the
// cross-reference data names and the file lacks calls for a rebuild.
ReadOutcome expandObjectStreams(Document& doc, const Pending& pending) {
  if (pending.scan) return expandFoundObjectStreams(doc, *pending.scan, *pending.sections);
  // Grouped by object stream, each decoded once.
  std::map<uint32_t, std::vector<const XrefEntry*>> byStream;
  for (const XrefEntry& e : pending.compressed) byStream[static_cast<uint32_t>(e.offset)].push_back(&e);
  for (const auto& [num, entries] : byStream) {
    // A number given to a cross-reference stream since is damage too.
    auto found = doc.objects.find(num);
    if (found == doc.objects.end() || !found->second.obj.is<Stream>() ||
        isStreamOfType(found->second.obj, "XRef"))
      return ReadOutcome::rebuild("object stream " + std::to_string(num) + " is missing");
    const auto at = pending.offsets.find(num);
    auto stream = openObjectStream(
        doc, num, at == pending.offsets.end() ? std::nullopt : std::optional(at->second));
    if (!stream) return stream.error();
    std::unordered_map<uint32_t, size_t> byNumber;  // made when an index is wrong
    for (const XrefEntry* e : entries) {
      size_t i = e->index;
      if (i >= stream->members.size() || stream->members[i].first != e->num) {
        if (byNumber.empty())
          for (size_t k = 0; k < stream->members.size(); ++k)
            byNumber.try_emplace(stream->members[k].first, k);
        auto it = byNumber.find(e->num);
        if (it == byNumber.end()) {
          doc.notes.push_back("object " + std::to_string(e->num) + " is not in object stream " +
                              std::to_string(num));
          continue;
        }
        i = it->second;
      }
      auto obj = parseMember(doc, *stream, i);
      if (!obj) return obj.error();
      if (Error stored = doc.store(e->num, IndirectObject{0, std::move(*obj)})) return stored;
    }
  }
  return {};
}

// Opens an encrypted document with empty passwords and deciphers every object
// read from the file so far; the document then holds plain objects only.
Error decryptDocument(Document& doc) {
  const Object* encrypt = doc.trailer.get("Encrypt");
  if (!encrypt) return {};
  std::optional<Ref> encryptRef;
  if (const Ref* r = encrypt->as<Ref>()) encryptRef = *r;
  const Dict* dict = doc.resolve(*encrypt).as<Dict>();
  if (!dict) return Error::damaged("pdf: the trailer's /Encrypt is not a dictionary");
  auto security = openSecurity(*dict, doc.trailer.get("ID"), encryptRef);
  if (!security) return security.error();
  for (auto& [num, entry] : doc.objects) {
    if (Error e = decryptObject(**security, Ref{num, entry.gen}, entry.obj)) return e;
  }
  doc.security = *security;
  return {};
}

// What follows the object table: decryption, then the object streams, which
// are encrypted as a whole (ISO 32000 7.6.2) and hold plain objects.
ReadOutcome loadCompressed(Document& doc, const Pending& pending) {
  if (Error e = decryptDocument(doc)) return e;
  ReadOutcome outcome = expandObjectStreams(doc, pending);
  // A table that lists the encryption dictionary as free would leave its
  // number to the next new object, and the output would name that object as
  // its encryption.
  const Object* encrypt = doc.trailer.get("Encrypt");
  if (const Ref* r = encrypt ? encrypt->as<Ref>() : nullptr; r && outcome.read() && !doc.find(*r)) {
    return Error::damaged("pdf: the object table lists the encryption dictionary as free");
  }
  return outcome;
}

// Reads through the cross-reference data.
ReadOutcome readFromXref(Document& doc, size_t header) {
  auto xref = readXref(doc, header);
  if (!xref) return xref.error();
  if (!xref->damage.empty()) return ReadOutcome::rebuild(xref->damage);
  const std::vector<XrefEntry>& entries = xref->entries;

  auto entryOf = [&](uint32_t num) -> const XrefEntry* {
    auto it = std::lower_bound(entries.begin(), entries.end(), num,
                               [](const XrefEntry& e, uint32_t n) { return e.num < n; });
    return it != entries.end() && it->num == num ? &*it : nullptr;
  };
  const uint64_t fileSize = doc.image->size();
  ParseContext context;
  context.length = [&](Ref r) -> std::optional<int64_t> {
    const XrefEntry* e = entryOf(r.num);
    if (!e || e->kind != XrefKind::InFile || e->offset >= fileSize - header) return std::nullopt;
    return integerObjectAt(*doc.image, header + static_cast<size_t>(e->offset), r.num);
  };

  // Objects are read in file order. They never share bytes in a sound file,
  // and a table that says otherwise is damaged: reading the same bytes for
  // many objects could cost time without end.
  Pending pending;
  std::vector<const XrefEntry*> inFile;
  for (const XrefEntry& e : entries) {
    if (e.num == 0) continue;
    if (e.kind == XrefKind::InStream) pending.compressed.push_back(e);
    if (e.kind == XrefKind::InFile) inFile.push_back(&e);
  }
  std::stable_sort(inFile.begin(), inFile.end(),
                   [](const XrefEntry* a, const XrefEntry* b) { return a->offset < b->offset; });
  size_t readUpTo = 0;
  for (const XrefEntry* e : inFile) {
    auto misplaced = [&](const std::string& why) {
      return ReadOutcome::rebuild("object " + std::to_string(e->num) +
                                  " is not at its recorded offset " + std::to_string(e->offset) + why);
    };
    if (e->offset >= fileSize - header) return misplaced("");
    const size_t at = header + static_cast<size_t>(e->offset);
    if (at < readUpTo) return misplaced(" (it lies inside the object before it)");
    auto o = parseIndirectObject(doc, at, context);
    if (!o) return misplaced(" (" + o.error().text() + ")");
    if (o->ref.num != e->num) return misplaced("");
    if (isStreamOfType(o->obj, "ObjStm")) pending.offsets.emplace(e->num, at);
    if (o->lengthRepaired)
      doc.notes.push_back("object " + std::to_string(e->num) + ": stream data ends at \"endstream\"");
    if (Error stored = doc.store(e->num, IndirectObject{o->ref.gen, std::move(o->obj)}))
      return stored;
    readUpTo = o->end;
  }
  doc.trailer = std::move(xref->trailer);
  doc.classicXref = xref->classic;
  ReadOutcome outcome = loadCompressed(doc, pending);
  if (!outcome.read()) return outcome;
  if (!doc.catalog()) return ReadOutcome::rebuild("the trailer's /Root does not lead to a catalog");
  return {};
}

// A rebuilt file that holds an encryption dictionary no trailer names is
// enciphered all the same: read as plain, its pages would come out as noise.
Error checkUnnamedEncryption(const Document& doc) {
  if (doc.trailer.get("Encrypt")) return {};
  for (const auto& [num, entry] : doc.objects) {
    const Dict* d = entry.obj.as<Dict>();
    const Object* filter = d ? d->get("Filter") : nullptr;
    if (filter && filter->isName("Standard") && d->get("O") && d->get("U")) {
      return Error::damaged("pdf: the file is encrypted, but no trailer names its encryption dictionary, object " +
                            std::to_string(num) + " (the file may be cut off or damaged)");
    }
  }
  return {};
}

Error readByScan(Document& doc, size_t header) {
  // No object the table led to stays, nor the encryption it opened: the
  // rebuilt trailer says afresh whether the file is encrypted. Where the
  // scan finds no trailer at all, the one the table gave (if it got that
  // far) is still the best there is.
  doc.clearObjects();
  doc.security.reset();
  Dict tableTrailer = std::move(doc.trailer);
  auto scan = scanObjects(doc, header);
  if (!scan) return scan.error();
  const FoundSections sections = readFoundSections(doc, *scan, header);
  if (!sections.trailer.empty()) {
    doc.trailer = sections.trailer;
  } else {
    doc.trailer = scan->trailer.empty() ? std::move(tableTrailer) : std::move(scan->trailer);
  }
  doc.classicXref = scan->classic;
  Pending pending;
  pending.scan = &*scan;
  pending.sections = &sections;
  const ReadOutcome outcome = loadCompressed(doc, pending);
  if (outcome.failed()) return outcome.error();
  if (outcome.needsRebuild()) return Error::damaged("pdf: " + outcome.damage());
  if (Error e = checkUnnamedEncryption(doc)) return e;
  if (doc.catalog()) return {};
  // Without a usable /Root, the catalog is the object that says it is one.
  for (auto it = doc.objects.rbegin(); it != doc.objects.rend(); ++it) {
    const Dict* d = it->second.obj.as<Dict>();
    if (d && d->hasType("Catalog")) {
      doc.trailer.set("Root", Object(Ref{it->first, it->second.gen}));
      doc.notes.push_back("the catalog is object " + std::to_string(it->first));
      return {};
    }
  }
  return Error::damaged("pdf: no document catalog found (the file may be cut off or damaged)");
}

// After a rebuild, a page whose resources name objects the scan did not
// find would come out blank but for the stamp: that is the file's failure.
// A page tree that cannot be walked is left to the document's check.
Error checkRebuiltResources(const Document& doc) {
  auto pages = pageList(doc);
  if (!pages) return {};
  auto missing = [&](const Object& o) {
    const Ref* r = o.as<Ref>();
    return r && !doc.find(*r) ? r : nullptr;
  };
  for (size_t i = 0; i < pages->size(); ++i) {
    const Object* res = inheritedAttribute(doc, (*pages)[i], "Resources");
    if (!res) continue;
    std::string what;
    const Ref* lost = missing(*res);
    const Dict* categories = doc.resolve(*res).as<Dict>();
    for (size_t k = 0; !lost && categories && k < categories->entries().size(); ++k) {
      const auto& [category, value] = categories->entries()[k];
      what = " /" + category;
      if ((lost = missing(value))) break;
      const Dict* named = doc.resolve(value).as<Dict>();
      for (size_t n = 0; !lost && named && n < named->entries().size(); ++n) {
        lost = missing(named->entries()[n].second);
        if (lost) what += " /" + named->entries()[n].first;
      }
    }
    if (lost)
      return Error::damaged("pdf: page " + std::to_string(i + 1) + " (object " +
                            refText((*pages)[i]) + "): its resources" + what + " name object " +
                            refText(*lost) + ", which the rebuilt object table does not hold");
  }
  return {};
}

// The catalog's /Version overrides a header of 1.4 or later (ISO 32000 7.7.2);
// a number is read like a name, and "1.7.0" as "1.7".
void applyCatalogVersion(Document& doc) {
  const Dict* catalog = doc.catalog();
  const Object* v = catalog ? catalog->get("Version") : nullptr;
  if (!v || doc.version < "1.4") return;
  const Object& value = doc.resolve(*v);
  std::string text;
  if (auto n = value.as<Name>()) {
    text = n->value;
  } else if (value.isNumber()) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", value.number());
    text = buf;
  }
  if (text.size() > 3 && text[3] == '.' && knownVersion(text.substr(0, 3))) text.resize(3);
  if (knownVersion(text)) {
    doc.version = text;
  } else {
    doc.notes.push_back("unknown catalog /Version ignored");
  }
}

// ISO 32000 7.5.5: /Size is one more than the highest object number.
void fixSize(Document& doc) {
  const int64_t size = doc.objects.empty() ? 1 : int64_t{doc.objects.rbegin()->first} + 1;
  const Object* old = doc.trailer.get("Size");
  if (old && old->as<int64_t>() && *old->as<int64_t>() == size) return;
  if (old) doc.notes.push_back("trailer /Size corrected to " + std::to_string(size));
  doc.trailer.set("Size", Object(size));
}

// The objects, trailer and version of the file behind doc.image.
Error readObjects(Document& doc) {
  auto header = readHeader(doc);
  if (!header) return header.error();
  if (auto e = checkEnd(doc)) return e;

  const ReadOutcome outcome = readFromXref(doc, *header);
  if (outcome.failed()) return outcome.error();
  if (outcome.needsRebuild()) {
    doc.notes.push_back("rebuilt the object table: " + outcome.damage());
    if (auto e = readByScan(doc, *header)) return e;
    if (auto e = checkRebuiltResources(doc)) return e;
  }
  if (Error e = budgetSpent(doc)) return e;
  applyCatalogVersion(doc);
  fixSize(doc);
  // Object streams and cross-reference streams are made anew by the writer.
  std::erase_if(doc.objects, [](const auto& kv) {
    return isStreamOfType(kv.second.obj, "ObjStm") || isStreamOfType(kv.second.obj, "XRef");
  });
  if (!doc.objects.empty() && doc.objects.rbegin()->first > doc.limits.maxObjectNumber) {
    return Error::limit("pdf: object number " + std::to_string(doc.objects.rbegin()->first) +
                       " is over the limit of " + std::to_string(doc.limits.maxObjectNumber));
  }
  return {};
}

}  // namespace

Result<Document> readDocument(std::shared_ptr<const std::string> bytes, const Limits& limits) {
  return readDocument(memorySource(bytes ? std::move(bytes) : std::make_shared<const std::string>()),
                      limits);
}

Result<Document> readDocument(std::shared_ptr<const ByteSource> source, const Limits& limits) {
  Document doc;
  doc.source = std::move(source);
  doc.limits = limits;
  // fixed text: users and scripts match it
  if (doc.source->size == 0)
    return Error::damaged("The file could not be opened because it is empty.");
  if (doc.source->size > limits.maxFileBytes)
    return Error::limit("pdf: the file is " + std::to_string(doc.source->size) +
                        " bytes, over the limit of " + std::to_string(limits.maxFileBytes) + " bytes");
  doc.image = std::make_shared<const FileImage>(doc.source);
  auto result = readObjects(doc);
  doc.image.reset();  // the objects are read; stream data is read from the source
  if (result) return result;
  return doc;
}

}  // namespace sw::pdf
