/*
 * Builds objects from tokens by recursive descent and reads an indirect object in two stages:
 * header and value first, then, when "stream" follows a dictionary, the bounds of its data. The
 * data is located, not copied: its end comes from /Length if "endstream" stands there, otherwise
 * from a search for that word. Calls share a ParseContext, which keeps looked-up lengths, the
 * "endstream" offsets and the bytes spent on failed reads. Lexer positions inside a window are
 * used as offsets in the input.
 */
#include "pdf/parser.h"

#include <algorithm>
#include <limits>
#include <string>

namespace sw::pdf {
namespace {

Error failAt(std::string_view what, size_t offset) {
  return Error::damaged(std::string(what) + " at offset " + std::to_string(offset));
}

Error tooDeep(int maxDepth, size_t offset) {
  return Error::limit("nesting deeper than the limit of " + std::to_string(maxDepth) +
                      " at offset " + std::to_string(offset));
}

// Sorted by key; of repeated keys the last one counts.
Dict makeDict(std::vector<Dict::Entry> entries) {
  auto byKey = [](const Dict::Entry& a, const Dict::Entry& b) { return a.first < b.first; };
  // The sort must be stable: repeated keys then stay in file order, which the loop below relies on
  // to keep the last.
  if (!std::is_sorted(entries.begin(), entries.end(), byKey))
    std::stable_sort(entries.begin(), entries.end(), byKey);
  size_t out = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    // Skips an entry whose successor has the same key and closes the gap: A=1, A=2, B=3 becomes
    // A=2, B=3.
    if (i + 1 < entries.size() && entries[i].first == entries[i + 1].first) continue;
    if (out != i) entries[out] = std::move(entries[i]);
    ++out;
  }
  entries.resize(out);
  Dict d;
  d.entries() = std::move(entries);
  return d;
}

// Parses the object that starts with the token already in `t`.
Result<Object> parseFrom(Lexer& lex, Token& t, int depth, int maxDepth) {
  switch (t.kind) {
    case TokenKind::Integer: {
      uint16_t gen = 0;
      // An integer outside 0 to 4294967295 cannot be an object number, so no reference is tried
      // for it.
      if (t.integer >= 0 && t.integer <= std::numeric_limits<uint32_t>::max() &&
          lex.matchReferenceTail(gen))
        return Object(Ref{static_cast<uint32_t>(t.integer), gen});
      return Object(t.integer);
    }
    case TokenKind::Real:
      return Object(t.real);
    case TokenKind::Name:
      return Object(Name{t.text});
    case TokenKind::LiteralString:
      return Object(String{t.text, false});
    case TokenKind::HexString:
      return Object(String{t.text, true});
    case TokenKind::ArrayOpen: {
      // Counts the containers already open, which also bounds the recursion: with maxDepth 2,
      // [[1]] parses and [[[1]]] fails at the third bracket.
      if (depth >= maxDepth) return tooDeep(maxDepth, t.offset);
      // Copied now, because the elements are read into the same token and would overwrite the
      // offset of the opening bracket.
      const size_t start = t.offset;
      Array a;
      for (;;) {
        lex.next(t);
        if (t.kind == TokenKind::ArrayClose) return Object(std::move(a));
        if (t.kind == TokenKind::End) return failAt("unterminated array starting", start);
        auto v = parseFrom(lex, t, depth + 1, maxDepth);
        if (!v) return v;
        a.push_back(std::move(*v));
      }
    }
    case TokenKind::DictOpen: {
      if (depth >= maxDepth) return tooDeep(maxDepth, t.offset);
      const size_t start = t.offset;
      std::vector<Dict::Entry> entries;
      for (;;) {
        lex.next(t);
        if (t.kind == TokenKind::DictClose) break;
        if (t.kind == TokenKind::End) return failAt("unterminated dictionary starting", start);
        if (t.kind != TokenKind::Name) return failAt("dictionary key is not a name", t.offset);
        // The key needs its own copy, since the next token replaces the text in `t`.
        std::string key(t.text);
        lex.next(t);
        if (t.kind == TokenKind::DictClose) break;  // a key without a value counts as absent
        auto v = parseFrom(lex, t, depth + 1, maxDepth);
        if (!v) return v;
        // Nulls are dropped before makeDict looks for repeated keys, so /A 1 /A null keeps the 1.
        if (!v->isNull()) entries.emplace_back(std::move(key), std::move(*v));
      }
      return Object(makeDict(std::move(entries)));
    }
    case TokenKind::Keyword:
      if (t.word == "true") return Object(true);
      if (t.word == "false") return Object(false);
      if (t.word == "null") return Object();
      // Cut to 32 characters, so that a long run of junk cannot swell the message.
      return failAt("unexpected '" + std::string(t.word.substr(0, 32)) + "'", t.offset);
    case TokenKind::Error: return Error::damaged(t.text);
    case TokenKind::End:
      return failAt("unexpected end of data", t.offset);
    case TokenKind::ArrayClose:
      return failAt("unexpected ']'", t.offset);
    case TokenKind::DictClose:
      return failAt("unexpected '>>'", t.offset);
  }
  return failAt("unexpected token", t.offset);
}

// Where "endstream" starts when only white space lies between `at` and it.
Result<std::optional<size_t>> endstreamAt(const FileImage& image, uint64_t at) {
  return inWindow(image, at, [](Lexer& lex) -> Result<std::optional<size_t>> {
    const size_t start = lex.pos;
    while (lex.pos < lex.src.size() && isPdfWhitespace(static_cast<unsigned char>(lex.src[lex.pos])))
      ++lex.pos;
    // With so few bytes left, the answer may depend on where the window ends and not on the input,
    // so the lexer is marked as having reached its end.
    if (lex.pos + 10 >= lex.src.size()) lex.reachedEnd = true;
    if (lex.src.substr(lex.pos, 9) == "endstream") return std::optional<size_t>(lex.pos);
    lex.pos = start;
    return std::optional<size_t>();
  });
}

// Offsets of every "endstream" in the input, read through in pieces.
Result<std::vector<size_t>> findAllEndstreams(const ByteSource& source) {
  constexpr std::string_view word = "endstream";
  std::vector<size_t> found;
  if (!source.whole.empty()) {
    // Going on 9 bytes after a match misses nothing, as the word cannot overlap itself.
    for (size_t p = source.whole.find(word); p != std::string_view::npos; p = source.whole.find(word, p + 9))
      found.push_back(p);
    return found;
  }
  constexpr uint64_t kPiece = 1 << 20;
  std::string piece;
  for (uint64_t at = 0; at < source.size; at += kPiece) {
    // Each piece overlaps the next by the word's length less one.
    const uint64_t n = std::min<uint64_t>(kPiece + word.size() - 1, source.size - at);
    piece.resize(static_cast<size_t>(n));
    if (Error e = source.readAt(at, std::span<char>(piece))) return e;
    // The 8 extra bytes let a word that starts on the last byte of a piece be found there, and are
    // too few to hold one that starts in the next piece. So each word is found once, and the
    // offsets come out ascending, as the binary search in findEndstream needs.
    for (size_t p = piece.find(word); p != std::string::npos && p < kPiece; p = piece.find(word, p + 9))
      found.push_back(static_cast<size_t>(at) + p);
  }
  return found;
}

// The "endstream" that ends data starting at `from`. The data may contain the
// word itself, so of the next few one followed by "endobj" is preferred.
Result<size_t> findEndstream(const Document& doc, ParseContext& context, size_t from, int candidates) {
  // A flag and not an empty list marks the search as done, because an input without the word also
  // gives an empty list. If reading fails the flag stays false.
  if (!context.endstreamsFound) {
    auto all = findAllEndstreams(*doc.source);
    if (!all) return all.error();
    context.endstreams = std::move(*all);
    context.endstreamsFound = true;
  }
  const auto& ends = context.endstreams;
  const auto first = std::lower_bound(ends.begin(), ends.end(), from);
  // With `from` 40, three candidates and words at 50, 90 and 120, of which only the one at 90 has
  // "endobj" after it, the result is 90.
  for (auto it = first; it != ends.end() && it - first < candidates; ++it) {
    auto endobj = inWindow(*doc.image, *it + 9, [](Lexer& after) -> Result<bool> {
      return after.matchKeyword("endobj");
    });
    if (!endobj) return endobj.error();
    if (*endobj) return *it;
  }
  // No candidate had "endobj" after it, so the nearest word is taken; npos means there is none at
  // or after `from`.
  return first == ends.end() ? std::string_view::npos : *first;
}

// Where the data after "stream" (which ends at `at`) starts. 7.3.8.1:
// "stream" ends with CRLF or LF; a lone CR and blanks before the end of line
// are tolerated.
Result<size_t> dataStartAfter(const FileImage& image, size_t at) {
  return inWindow(image, at, [](Lexer& lex) -> Result<size_t> {
    const std::string_view src = lex.src;
    // `p` moves only when a line end is found. Without one, blanks after "stream" belong to the
    // data.
    size_t p = lex.pos, q = p;
    while (q < src.size() && (src[q] == ' ' || src[q] == '\t')) ++q;
    // Both bytes of a CR LF must be in view: a CR at the window's edge would hide the LF, and the
    // data would start one byte early.
    if (q + 2 >= src.size()) lex.reachedEnd = true;
    if (q < src.size() && src[q] == '\r') {
      p = q + 1;
      if (p < src.size() && src[p] == '\n') ++p;
    } else if (q < src.size() && src[q] == '\n') {
      p = q + 1;
    }
    return p;
  });
}

// The data after "stream" (which ends at `at`) of the dictionary in `out`,
// which becomes a stream whose data stays in the input. Gives where
// "endstream" ends.
Result<size_t> readStreamData(const Document& doc, size_t at, size_t offset,
                              ParseContext& context, IndirectObjectAt& out) {
  const uint64_t fileSize = doc.image->size();
  auto start = dataStartAfter(*doc.image, at);
  if (!start) return start.error();
  const size_t dataStart = *start;

  Dict& dict = *out.obj.as<Dict>();
  std::optional<int64_t> declared;
  if (const Object* l = dict.get("Length")) {
    if (auto i = l->as<int64_t>()) declared = *i;
    else if (auto r = l->as<Ref>(); r && context.length) {
      // An unknown length is stored as nullopt too, so it is not asked for again; `declared` then
      // stays empty and the search below finds the end.
      auto [it, fresh] = context.lengths.try_emplace(r->num);
      if (fresh) it->second = context.length(*r);
      declared = it->second;
    }
  }
  size_t dataEnd = 0, endKeyword = 0;
  std::optional<size_t> found;
  // Testing dataStart first keeps the subtraction from wrapping, and comparing with the rest
  // avoids a sum that could overflow. In a file of 1000 bytes with data at 900, a length of 100
  // passes and 101 does not.
  if (declared && *declared >= 0 && dataStart <= fileSize &&
      static_cast<uint64_t>(*declared) <= fileSize - dataStart) {
    auto end = endstreamAt(*doc.image, dataStart + static_cast<size_t>(*declared));
    if (!end) return end.error();
    found = *end;
  }
  // The declared length is believed only when "endstream" follows it, with at most white space
  // between.
  if (found) {
    dataEnd = dataStart + static_cast<size_t>(*declared);
    endKeyword = *found;
  } else {
    auto end = findEndstream(doc, context, dataStart, doc.limits.maxEndstreamCandidates);
    if (!end) return end.error();
    endKeyword = *end;
    if (endKeyword == std::string_view::npos)
      return objectError(Error::damaged("stream has no \"endstream\""), out.ref, offset);
    // Fetches the two bytes before the keyword, where a line end may stand; the result is indexed
    // by file offset below.
    auto before = doc.image->upTo(endKeyword - std::min<size_t>(2, endKeyword), 2);
    if (!before) return before.error();
    const std::string_view src = *before;
    dataEnd = endKeyword;
    // One line end before "endstream" is not data, be it CR LF, LF or CR. With data at 100 and the
    // keyword at 112 after CR LF, dataEnd becomes 110. The comparisons with dataStart keep empty
    // data from getting a negative size.
    if (dataEnd > dataStart && src[dataEnd - 1] == '\n') --dataEnd;
    if (dataEnd > dataStart && src[dataEnd - 1] == '\r') --dataEnd;
    out.lengthRepaired = true;
  }
  const uint64_t size = dataEnd - dataStart;
  dict.set("Length", Object(static_cast<int64_t>(size)));
  Stream s;
  // `dict` refers into out.obj, so it has to be moved out before out.obj is replaced below.
  s.dict = std::move(dict);
  s.input = InputData{dataStart, size, std::nullopt, 0};
  out.obj = Object(std::move(s));
  return endKeyword + 9;
}

}  // namespace

Error objectError(const Error& what, Ref r, std::optional<size_t> offset) {
  std::string context = "object " + refText(r);
  if (offset) context += " at offset " + std::to_string(*offset);
  return what.withContext(context, kLayer);
}

Result<Object> parseObject(Lexer& lex, int maxDepth) {
  Token t;
  lex.next(t);
  return parseFrom(lex, t, 0, maxDepth);
}

Result<IndirectObjectAt> parseIndirectObject(const Document& doc, size_t offset,
                                             ParseContext& context) {
  // The object up to "stream" or its end; stream data is never in the window.
  constexpr size_t kNoStream = SIZE_MAX;
  size_t failed = 0, streamAt = kNoStream;  // where "stream" ends
  auto head = inWindow(*doc.image, offset, [&](Lexer& lex) -> Result<IndirectObjectAt> {
    Token t;
    IndirectObjectAt out;
    // Cleared on entry, so that a run of this lambda never returns with the value of an earlier
    // one.
    streamAt = kNoStream;
    lex.next(t);
    // Taken before the next token overwrites `t`. The checks gather in `ok`, so a header that
    // fails at any of its three tokens gives the same error.
    const int64_t num = t.integer;
    bool ok = t.kind == TokenKind::Integer && num >= 0 && num <= std::numeric_limits<uint32_t>::max();
    lex.next(t);
    const int64_t gen = t.integer;
    ok = ok && t.kind == TokenKind::Integer && gen >= 0 && gen <= 65535;
    lex.next(t);
    ok = ok && t.kind == TokenKind::Keyword && t.word == "obj";
    if (!ok) return Error::damaged("pdf: no object header at offset " + std::to_string(offset));
    out.ref = Ref{static_cast<uint32_t>(num), static_cast<uint16_t>(gen)};

    lex.next(t);
    if (t.kind == TokenKind::Keyword && t.word == "endobj") {  // an empty object is null
      out.end = lex.pos;
      return out;
    }
    auto value = parseFrom(lex, t, 0, doc.limits.maxDepth);
    if (!value) {
      failed = lex.pos - offset;
      return objectError(value.error(), out.ref, offset);
    }
    out.obj = std::move(*value);
    // The keyword is looked for only after a dictionary; `end` is then left unset until the data
    // has been measured.
    if (out.obj.is<Dict>() && lex.matchKeyword("stream")) {
      streamAt = lex.pos;
      return out;
    }
    lex.matchKeyword("endobj");  // often missing; the next header starts the next object
    out.end = lex.pos;
    return out;
  });
  if (!head) {
    // `failed` is set only when the value after a good header cannot be parsed, so a missing
    // header adds nothing.
    context.failedBytes += failed;
    return head.error();
  }
  if (streamAt == kNoStream) return head;
  // Changes *head in place: its dictionary becomes a stream, and lengthRepaired may be set.
  auto after = readStreamData(doc, streamAt, offset, context, *head);
  if (!after) return after.error();
  // The result of matchKeyword is ignored, so a missing "endobj" is no error.
  auto end = inWindow(*doc.image, *after, [](Lexer& lex) -> Result<size_t> {
    lex.matchKeyword("endobj");
    return lex.pos;
  });
  if (!end) return end.error();
  head->end = *end;
  return head;
}

std::optional<int64_t> integerObjectAt(const FileImage& image, size_t offset, uint32_t num) {
  using None = std::optional<int64_t>;
  auto found = inWindow(image, offset, [num](Lexer& lex) -> Result<None> {
    const std::string_view src = lex.src;
    Token t;
    lex.next(t);
    // Without this check, a wrong offset could pass off another object's integer as the length.
    if (t.kind != TokenKind::Integer || t.integer != int64_t{num}) return None();
    lex.next(t);
    if (t.kind != TokenKind::Integer) return None();
    lex.next(t);
    if (t.kind != TokenKind::Keyword || t.word != "obj") return None();
    // Only a number is lexed: a string here could run to the end of the file.
    lex.skipWhitespace();
    if (lex.pos >= src.size() || std::string_view("+-.0123456789").find(src[lex.pos]) == std::string_view::npos)
      return None();
    lex.next(t);
    uint16_t gen = 0;
    // In "5 0 obj 7 0 R" the 7 begins a reference and is not the value, so a matching tail means
    // no integer.
    if (t.kind != TokenKind::Integer || lex.matchReferenceTail(gen)) return None();
    return std::optional<int64_t>(t.integer);
  });
  // A read error also becomes nullopt, so callers cannot tell it from an object that is not an
  // integer.
  return found ? *found : std::nullopt;
}

}  // namespace sw::pdf
