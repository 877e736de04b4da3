/*
 * Decodes an object stream once and then parses its members one at a time. Opening checks the
 * declared sizes and the /Extends chain before any decoding, then reads the header's pairs of
 * object number and offset into a member table. Parsing takes an index into that table and reads
 * from the decoded bytes the ObjectStream holds, so a stream has to be opened before its members
 * can be parsed.
 */
#include "pdf/object_stream.h"

#include <limits>
#include <set>

#include "pdf/filters.h"
#include "pdf/lexer.h"
#include "pdf/parser.h"

namespace sw::pdf {
namespace {

const Stream* streamObject(const Document& doc, uint32_t num) {
  auto it = doc.objects.find(num);
  return it == doc.objects.end() ? nullptr : it->second.obj.as<Stream>();
}

// A value of another type gives the fallback too; with -1 as fallback, the caller refuses missing,
// mistyped and negative values by one test.
int64_t intEntry(const Document& doc, const Dict& d, std::string_view key, int64_t fallback) {
  const Object* o = d.get(key);
  auto i = o ? doc.resolve(*o).as<int64_t>() : nullptr;
  return i ? *i : fallback;
}

// /Extends links object streams into a collection that must not loop (7.5.7).
Error checkExtends(const Document& doc, uint32_t num, const Stream& stream,
                   const std::string& where) {
  // Starting with the stream's own number catches one that extends itself at the first link.
  std::set<uint32_t> seen{num};
  const Stream* s = &stream;
  for (int depth = 0; s; ++depth) {
    const Object* ext = s->dict.get("Extends");
    auto r = ext ? ext->as<Ref>() : nullptr;
    if (!r) return {};
    if (!seen.insert(r->num).second)
      return Error::damaged(where + "its /Extends chain loops back to object " +
                            std::to_string(r->num));
    // With a limit of 100, links at depths 0 to 99 pass and the 101st is refused.
    if (depth >= doc.limits.maxChainLength)
      return Error::limit(where + "its /Extends chain is longer than the limit of " +
                          std::to_string(doc.limits.maxChainLength));
    // A link to a missing object or to one that is no stream gives nullptr, which ends the walk
    // without an error.
    s = streamObject(doc, r->num);
  }
  return {};
}

}  // namespace

Result<ObjectStream> openObjectStream(const Document& doc, uint32_t num,
                                      std::optional<size_t> offset) {
  const Stream* s = streamObject(doc, num);
  if (!s) return Error::damaged("pdf: object stream " + std::to_string(num) + " is missing");
  return openObjectStream(doc, Ref{num, doc.objects.at(num).gen}, offset, *s);
}

Result<ObjectStream> openObjectStream(const Document& doc, Ref ref,
                                      std::optional<size_t> fileOffset, const Stream& stream) {
  const uint32_t num = ref.num;
  const std::string where = "pdf: object stream " + std::to_string(num) + ": ";
  const Stream* s = &stream;
  const int64_t n = intEntry(doc, s->dict, "N", -1), first = intEntry(doc, s->dict, "First", -1);
  if (n < 0 || first < 0) return Error::damaged(where + "/N or /First is missing");
  if (static_cast<uint64_t>(n) > doc.limits.maxObjStmObjects)
    return Error::limit(where + "/N " + std::to_string(n) + " exceeds the limit of " +
                        std::to_string(doc.limits.maxObjStmObjects) + " objects");
  if (static_cast<uint64_t>(first) > doc.limits.maxObjStmFirst)
    return Error::limit(where + "/First " + std::to_string(first) + " exceeds the limit of " +
                        std::to_string(doc.limits.maxObjStmFirst));
  if (auto e = checkExtends(doc, num, *s, where)) return e;

  auto data = decodeStream(doc, *s);
  if (!data) return objectError(data.error(), ref, fileOffset);
  ObjectStream out;
  out.num = num;
  out.data = std::move(*data);
  // /First equal to the size passes here, but then only a stream with /N 0 opens, since no offset
  // can lie inside the data.
  if (static_cast<uint64_t>(first) > out.data.size())
    return Error::damaged(where + "/First " + std::to_string(first) + " lies beyond its " +
                          std::to_string(out.data.size()) + " bytes of data");
  // The lexer sees the header alone, so a header with too few pairs runs into the End token and
  // fails instead of taking numbers from the first object.
  Lexer lex{std::string_view(out.data).substr(0, static_cast<size_t>(first)), 0};
  Token number, offset;
  // A pair such as "1 0 " takes at least 4 bytes, so /First bounds the reservation: with /First
  // 20, an /N of 1000000 reserves 6 places.
  out.members.reserve(static_cast<size_t>(std::min<int64_t>(n, first / 4 + 1)));
  for (int64_t i = 0; i < n; ++i) {
    lex.next(number);
    lex.next(offset);
    if (number.kind != TokenKind::Integer || offset.kind != TokenKind::Integer ||
        number.integer < 0 || number.integer > std::numeric_limits<uint32_t>::max() ||
        offset.integer < 0 ||
        static_cast<uint64_t>(offset.integer) >= out.data.size() - static_cast<size_t>(first))
      return Error::damaged(where + "entry " + std::to_string(i) + " of its header is malformed");
    // Offsets count from /First: with /First 20, offsets 0 and 15 become positions 20 and 35 in
    // the decoded data.
    const size_t at = static_cast<size_t>(first + offset.integer);
    // 7.5.7: offsets increase, so every member has bytes of its own and no
    // bytes are read for two members.
    if (!out.members.empty() && at <= out.members.back().second)
      return Error::damaged(where + "entry " + std::to_string(i) +
                            " of its header does not follow the one before it");
    out.members.emplace_back(static_cast<uint32_t>(number.integer), at);
  }
  return out;
}

Result<Object> parseMember(const Document& doc, const ObjectStream& stream, size_t index) {
  const auto [num, offset] = stream.members[index];
  // A member ends where the next begins, so a broken object cannot read on into its neighbour; the
  // last one runs to the end of the data. The index must be below members.size(), which is not
  // checked here.
  const size_t end = index + 1 < stream.members.size() ? stream.members[index + 1].second
                                                        : stream.data.size();
  Lexer lex{std::string_view(stream.data).substr(0, end), offset};
  auto obj = parseObject(lex, doc.limits.maxDepth);
  if (!obj)
    return obj.error().withContext(
        "object " + std::to_string(num) + " 0 in object stream " + std::to_string(stream.num),
        kLayer);
  return obj;
}

}  // namespace sw::pdf
