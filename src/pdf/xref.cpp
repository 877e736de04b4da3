#include "pdf/xref.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <set>

#include "base/ascii.h"
#include "pdf/filters.h"
#include "pdf/lexer.h"
#include "pdf/parser.h"

namespace sw::pdf {
namespace {

using RowWidths = std::array<uint64_t, 3>;
using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;  // first number, count

// /W: three field widths of 0 to 8 bytes, not all 0.
std::optional<RowWidths> rowWidths(const Dict& d) {
  auto w = d.get("W") ? d.get("W")->as<Array>() : nullptr;
  if (!w || w->size() < 3) return std::nullopt;
  RowWidths width{};
  for (size_t i = 0; i < 3; ++i) {
    auto v = (*w)[i].as<int64_t>();
    if (!v || *v < 0 || *v > 8) return std::nullopt;
    width[i] = static_cast<uint64_t>(*v);
  }
  if (width[0] + width[1] + width[2] == 0) return std::nullopt;
  return width;
}

// /Index: pairs of first number and count, [0 /Size] when absent; nullopt
// when a pair is malformed or runs past the largest object number.
std::optional<Ranges> indexRanges(const Dict& d, int64_t size) {
  Ranges ranges;
  auto index = d.get("Index") ? d.get("Index")->as<Array>() : nullptr;
  if (!index) {
    ranges.emplace_back(0, static_cast<uint64_t>(std::max<int64_t>(size, 0)));
    return ranges;
  }
  constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
  for (size_t i = 0; i + 1 < index->size(); i += 2) {
    auto a = (*index)[i].as<int64_t>(), b = (*index)[i + 1].as<int64_t>();
    if (!a || !b || *a < 0 || *b < 0 || *a > kMax || *b > kMax || *a + *b > kMax + 1) return std::nullopt;
    ranges.emplace_back(static_cast<uint64_t>(*a), static_cast<uint64_t>(*b));
  }
  return ranges;
}

// The entries of the rows in `data`, which holds at least one row per
// object of `ranges`; free entries last, as in a classic section.
std::vector<XrefEntry> readRows(std::string_view data, const RowWidths& width, const Ranges& ranges) {
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  auto field = [&](uint64_t n, uint64_t fallback) {
    if (n == 0) return fallback;
    uint64_t v = 0;
    for (uint64_t k = 0; k < n; ++k) v = v << 8 | *p++;
    return v;
  };
  std::vector<XrefEntry> entries, freeEntries;
  for (auto [first, n] : ranges) {
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t type = field(width[0], 1), f2 = field(width[1], 0), f3 = field(width[2], 0);
      XrefEntry e;
      e.num = static_cast<uint32_t>(first + i);
      if (type == 1 && f2 != 0 && f3 <= 65535) {
        e.kind = XrefKind::InFile;
        e.offset = f2;
        e.gen = static_cast<uint16_t>(f3);
      } else if (type == 2 && f2 <= std::numeric_limits<uint32_t>::max() &&
                 f3 <= std::numeric_limits<uint32_t>::max()) {
        e.kind = XrefKind::InStream;
        e.offset = f2;
        e.index = static_cast<uint32_t>(f3);
      } else {
        freeEntries.push_back(e);  // free, or a type 7.5.8.3 says to read as null
        continue;
      }
      entries.push_back(e);
    }
  }
  entries.insert(entries.end(), freeEntries.begin(), freeEntries.end());
  return entries;
}

// A section either refuses the file, reports damage, or gives its entries.
struct Section {
  std::vector<XrefEntry> entries;  // in precedence order
  Dict trailer;
  bool classic = false;
  std::string damage;
};

// Where the first token at or after `at` starts.
Result<size_t> skipWhitespaceAt(const FileImage& image, size_t at) {
  return inWindow(image, at, [](Lexer& lex) -> Result<size_t> {
    lex.skipWhitespace();
    return lex.pos;
  });
}

struct ChainReader {
  const Document& doc;
  const FileImage& image;
  size_t header;
  uint64_t total = 0;  // entries of all sections so far

  Error tooMany(uint64_t found) const {
    return Error::limit("pdf: " + std::to_string(found) +
                        " cross-reference entries exceed the limit of " +
                        std::to_string(doc.limits.maxXrefEntries));
  }

  Error unexpectedEof() const {  // fixed text: users and scripts match it
    return Error::damaged(std::string(kXrefFailed) +
                          "readXRefTable: unexpected eof: unexpected end of file at offset " +
                          std::to_string(image.size()));
  }

  // The digits at the lexer's position, after white space and comments.
  static std::optional<uint64_t> number(Lexer& lex) {
    lex.skipWhitespace();
    const std::string_view src = lex.src;
    uint64_t v = 0;
    size_t start = lex.pos;
    while (lex.pos < src.size() && isDigit(src[lex.pos]) && lex.pos - start < 19)
      v = v * 10 + static_cast<uint64_t>(src[lex.pos++] - '0');
    if (lex.pos + 1 >= src.size()) lex.reachedEnd = true;
    if (lex.pos == start) return std::nullopt;
    return v;
  }

  // ISO 32000 7.5.4: "xref", subsections "first count" with their entries
  // "offset generation n|f", then "trailer" and its dictionary. Entries are
  // read by their tokens, since 19- and 21-byte entries are common. Writers
  // also put a generation of 65536 on the head of the free list and count
  // one entry too many in the last subsection; both read unambiguously.
  Result<Section> classicSection(Lexer& lex) {
    const std::string_view src = lex.src;
    Section s;
    s.classic = true;
    std::vector<XrefEntry> freeEntries;
    auto damaged = [&](std::string why) -> Result<Section> {
      s.damage = why + " in the cross-reference table at offset " + std::to_string(lex.pos);
      return s;
    };
    for (bool ended = false; !ended;) {
      lex.skipWhitespace();
      if (lex.pos >= src.size()) return unexpectedEof();
      if (lex.matchKeyword("trailer")) break;
      auto first = number(lex), count = number(lex);
      if (!first || !count) {
        if (lex.pos >= src.size()) return unexpectedEof();
        return damaged("a malformed subsection header");
      }
      if (*first + *count > std::numeric_limits<uint32_t>::max())
        return damaged("object numbers out of range");
      if (total + *count > doc.limits.maxXrefEntries) return tooMany(total + *count);
      total += *count;
      for (uint64_t i = 0; i < *count; ++i) {
        if (i + 1 == *count && lex.matchKeyword("trailer")) {
          ended = true;
          break;
        }
        auto offset = number(lex), gen = number(lex);
        lex.skipWhitespace();
        if (!offset || !gen || lex.pos >= src.size()) {
          if (lex.pos >= src.size()) return unexpectedEof();
          return damaged("a malformed entry");
        }
        const char type = src[lex.pos++];
        // Only an object in use needs a generation the object can carry.
        if ((type != 'n' && type != 'f') || (type == 'n' && *gen > 65535))
          return damaged("a malformed entry");
        XrefEntry e;
        e.num = static_cast<uint32_t>(*first + i);
        // An in-use entry at offset 0 marks a missing object in some writers.
        if (type == 'n' && *offset != 0) {
          e.gen = static_cast<uint16_t>(*gen);
          e.kind = XrefKind::InFile;
          e.offset = *offset;
          s.entries.push_back(e);
        } else {
          freeEntries.push_back(e);
        }
      }
    }
    auto trailer = parseObject(lex, doc.limits.maxDepth);
    if (!trailer) {
      if (lex.pos >= src.size()) return unexpectedEof();
      return damaged("an unreadable trailer (" + trailer.error().text() + ")");
    }
    auto dict = trailer->as<Dict>();
    if (!dict) return damaged("a trailer that is not a dictionary");
    s.trailer = std::move(*dict);
    // Free entries come last, so that a hybrid file's /XRefStm (7.5.8.4)
    // can define the objects its table lists as free.
    s.entries.insert(s.entries.end(), freeEntries.begin(), freeEntries.end());
    return s;
  }

  Error tooManyInStream(const std::string& where, uint64_t declared) const {
    return Error::limit("pdf: " + where + " declares " + std::to_string(declared) +
                        " objects, more than the limit of " +
                        std::to_string(doc.limits.maxXrefStreamObjects));
  }

  // ISO 32000 7.5.8: a stream of fixed-width rows described by /W and /Index.
  Result<Section> streamSection(size_t at) {
    Section s;
    const std::string where = "cross-reference stream at offset " + std::to_string(at);
    ParseContext context;
    auto parsed = parseIndirectObject(doc, at, context);
    if (!parsed) {
      s.damage = parsed.error().text();
      return s;
    }
    auto stream = parsed->obj.as<Stream>();
    if (!stream) {
      s.damage = "no cross-reference table or stream at offset " + std::to_string(at);
      return s;
    }
    const Dict& d = stream->dict;
    auto widths = rowWidths(d);
    if (!widths) {
      s.damage = where + ": /W is not three field widths from 0 to 8";
      return s;
    }
    const Object* sizeObj = d.get("Size");
    const int64_t size = sizeObj && sizeObj->as<int64_t>() ? *sizeObj->as<int64_t>() : 0;
    if (static_cast<uint64_t>(std::max<int64_t>(size, 0)) > doc.limits.maxXrefStreamObjects)
      return tooManyInStream(where, static_cast<uint64_t>(size));
    auto ranges = indexRanges(d, size);
    if (!ranges) {
      s.damage = where + ": a malformed /Index";
      return s;
    }
    uint64_t count = 0;
    for (auto [first, n] : *ranges) count += n;
    if (count > doc.limits.maxXrefStreamObjects)
      return tooManyInStream(where, count);
    if (total + count > doc.limits.maxXrefEntries) return tooMany(total + count);
    total += count;
    auto data = decodeStream(doc, *stream);
    if (!data) {
      s.damage = objectError(data.error(), parsed->ref, at).text();
      return s;
    }
    const uint64_t row = (*widths)[0] + (*widths)[1] + (*widths)[2];
    if (data->size() / row < count) {
      s.damage = where + ": the data holds fewer rows than /Index declares";
      return s;
    }
    s.entries = readRows(*data, *widths, *ranges);
    s.trailer = d;
    return s;
  }

  // The section at `offset` (counted from the header).
  Result<Section> section(uint64_t offset) {
    if (offset >= image.size() - header) {
      Section s;
      s.damage = "cross-reference offset " + std::to_string(offset) + " lies outside the file";
      return s;
    }
    constexpr size_t kNoStream = SIZE_MAX;
    size_t streamAt = kNoStream;  // where a stream section starts
    const uint64_t before = total;
    auto s = inWindow(image, header + offset, [&](Lexer& lex) -> Result<Section> {
      total = before;  // counted afresh when a larger window reads it again
      streamAt = kNoStream;
      lex.skipWhitespace();
      if (lex.matchKeyword("xref")) return classicSection(lex);
      streamAt = lex.pos;
      return Section{};
    });
    if (streamAt != kNoStream) return streamSection(streamAt);
    if (!s || !s->damage.empty()) return s;
    // A hybrid file's table is completed by the stream that /XRefStm names.
    if (auto stm = s->trailer.get("XRefStm"); stm && stm->as<int64_t>()) {
      const int64_t where = *stm->as<int64_t>();
      if (where < 0 || static_cast<uint64_t>(where) >= image.size() - header) {
        s->damage = "/XRefStm offset " + std::to_string(where) + " lies outside the file";
        return s;
      }
      auto at = skipWhitespaceAt(image, header + static_cast<size_t>(where));
      if (!at) return at.error();
      auto hidden = streamSection(*at);
      if (!hidden) return hidden;
      if (!hidden->damage.empty()) return hidden;
      // The table's in-use entries first, then the stream's, then the table's free ones.
      auto firstFree = std::find_if(s->entries.begin(), s->entries.end(),
                                    [](const XrefEntry& e) { return e.kind == XrefKind::Free; });
      s->entries.insert(firstFree, hidden->entries.begin(), hidden->entries.end());
    }
    return s;
  }
};

// Where "startxref" last stands: in the file's last mebibyte, else (in a file
// small enough to rebuild) anywhere in it.
Result<size_t> lastStartxref(const Document& doc) {
  const FileImage& image = *doc.image;
  const uint64_t tail = std::min<uint64_t>(image.size(), 1 << 20);
  auto text = image.upTo(image.size() - tail, tail);
  if (!text) return text.error();
  const size_t at = text->rfind("startxref");
  if ((at != std::string_view::npos && at >= image.size() - tail) || tail == image.size() ||
      image.size() > doc.limits.maxRebuildBytes)
    return at;
  auto whole = image.whole();
  if (!whole) return whole.error();
  return whole->rfind("startxref");
}

}  // namespace

Result<XrefTable> readXref(const Document& doc, size_t header) {
  const FileImage& image = *doc.image;
  XrefTable table;
  auto found = lastStartxref(doc);
  if (!found) return found.error();
  const size_t at = *found;
  if (at == std::string_view::npos || at < header) {
    table.damage = "no \"startxref\" in the file";
    return table;
  }
  ChainReader reader{doc, image, header};
  char sign = 0;
  auto start = inWindow(image, at + 9, [&](Lexer& lex) -> Result<std::optional<uint64_t>> {
    const std::string_view src = lex.src;
    lex.skipWhitespace();
    sign = lex.pos + 1 < src.size() && isDigit(src[lex.pos + 1]) ? src[lex.pos] : 0;
    if (sign == '-' || sign == '+') ++lex.pos;
    return ChainReader::number(lex);
  });
  if (!start) return start.error();
  if (!*start)
    return Error::damaged(std::string(kXrefFailed) +
                          "startxref: no offset after \"startxref\" at offset " +
                          std::to_string(at));
  // A number that leads nowhere (some writers put -1) is damage, not a refusal.
  if (sign == '-') {
    table.damage = "\"startxref\" gives the offset -" + std::to_string(**start);
    return table;
  }

  std::vector<XrefEntry> all;
  std::set<uint64_t> visited;
  std::optional<uint64_t> next = **start;
  for (int sections = 0; next; ++sections) {
    // /Prev may lead back to a section already read, also through the white
    // space before it.
    if (*next < image.size() - header) {
      auto pos = skipWhitespaceAt(image, header + static_cast<size_t>(*next));
      if (!pos) return pos.error();
      if (!visited.insert(*pos).second) break;
    }
    if (sections >= doc.limits.maxChainLength)
      return Error::limit("pdf: more than " + std::to_string(doc.limits.maxChainLength) +
                          " cross-reference sections chained by /Prev (the limit is " +
                          std::to_string(doc.limits.maxChainLength) + ")");
    auto s = reader.section(*next);
    if (!s) return s.error();
    if (!s->damage.empty()) {
      table.damage = std::move(s->damage);
      return table;
    }
    if (sections == 0) table.classic = s->classic;
    all.insert(all.end(), s->entries.begin(), s->entries.end());
    auto inherit = [&](const char* key) {
      if (!table.trailer.get(key))
        if (const Object* v = s->trailer.get(key)) table.trailer.set(key, *v);
    };
    for (const char* key : kTrailerKeys) inherit(key);
    inherit("Size");
    next.reset();
    if (auto prev = s->trailer.get("Prev"); prev && prev->as<int64_t>() && *prev->as<int64_t>() >= 0)
      next = static_cast<uint64_t>(*prev->as<int64_t>());
  }
  // Sections were read newest first; the first entry of each number counts.
  std::stable_sort(all.begin(), all.end(),
                   [](const XrefEntry& a, const XrefEntry& b) { return a.num < b.num; });
  all.erase(std::unique(all.begin(), all.end(),
                        [](const XrefEntry& a, const XrefEntry& b) { return a.num == b.num; }),
            all.end());
  table.entries = std::move(all);
  return table;
}

std::optional<XrefSection> readSectionAt(const Document& doc, size_t header, size_t pos) {
  ChainReader reader{doc, *doc.image, header};
  auto s = reader.section(pos - header);
  if (!s || !s->damage.empty()) return std::nullopt;
  return XrefSection{std::move(s->entries), std::move(s->trailer)};
}

}  // namespace sw::pdf
