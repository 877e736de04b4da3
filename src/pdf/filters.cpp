/*
 * Runs a stream's data through the chain of filters its dictionary names, in either direction, and
 * keeps count of what decoding produces. The filter and parameter entries are first turned into a
 * list of stages in decoding order; decoding walks that list forwards and encoding backwards, each
 * stage's output being the next one's input. Decoding is held by two bounds, a maximum for each
 * stage and what is left of a budget shared by the whole document, and the running count decides
 * which of them an error is reported as. Splicing shares the same stage list but changes the ends
 * of Flate data without a full decode and encode.
 */
#include "pdf/filters.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "pdf/filter_stages.h"
#include "pdf/flate_splice.h"
#include "pdf/stream_data.h"

namespace sw::pdf {
namespace {

// A missing key yields a shared null object instead of a null pointer, so callers can ask for a
// type straight away; a reference is followed before it is returned.
const Object& entry(const Document& doc, const Dict& d, std::string_view key) {
  static const Object kNull;
  const Object* o = d.get(key);
  return o ? doc.resolve(*o) : kNull;
}

// An integer parameter; a real is cut to its integer part, one out of the
// range of integers is the file's error.
Result<int64_t> intParam(const Document& doc, const Dict* parms, std::string_view key, int64_t fallback) {
  // The fallback stands in for absent parameters, an absent key and a value that is not a number;
  // only a number out of range is an error.
  if (!parms) return fallback;
  const Object& o = entry(doc, *parms, key);
  if (auto i = o.as<int64_t>()) return *i;
  if (auto d = o.as<double>()) {
    // 2^63 is exactly a double; NaN fails both tests.
    if (*d > -9223372036854775808.0 && *d < 9223372036854775808.0) return static_cast<int64_t>(*d);
    return Error::damaged("/DecodeParms /" + std::string(key) + " " + std::to_string(*d) +
                          " is out of range");
  }
  return fallback;
}

// The struct's own initial values serve as the fallbacks, so a missing /BitsPerComponent stays 8
// and a missing /Columns stays 1. Beyond fitting an integer, the values are not checked here.
Result<PredictorParams> predictorOf(const Document& doc, const Dict* parms) {
  PredictorParams p;
  for (auto [key, field] : {std::pair{"Predictor", &p.predictor}, {"Colors", &p.colors},
                            {"BitsPerComponent", &p.bitsPerComponent}, {"Columns", &p.columns}}) {
    auto v = intParam(doc, parms, key, *field);
    if (!v) return v.error();
    *field = *v;
  }
  return p;
}

Result<bool> earlyChangeOf(const Document& doc, const Dict* parms) {
  auto v = intParam(doc, parms, "EarlyChange", 1);
  if (!v) return v.error();
  return *v != 0;
}

// One filter of the chain: its decoder and encoder. `parms` is the stage's
// /DecodeParms entry, if any.
struct Codec {
  std::string_view name, abbreviation;  // full name, and the one of inline images (table 92)
  Result<std::string> (*decode)(const Document& doc, const Dict* parms, std::string_view in,
                                uint64_t limit);
  Result<std::string> (*encode)(const Document& doc, const Dict* parms, std::string_view in);
  bool predicted;  // a predictor (/Predictor in the parameters) follows decoding
};

// Both LZW functions read the same /EarlyChange, so data encoded again matches the parameters left
// in the dictionary. The last field is true just for Flate and LZW, the two filters a predictor
// may follow.
const Codec kCodecs[] = {
    {"FlateDecode", "Fl",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return flateDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) -> Result<std::string> { return flateEncode(in); }, true},
    {"LZWDecode", "LZW",
     [](const Document& doc, const Dict* parms, std::string_view in, uint64_t limit) -> Result<std::string> {
       auto early = earlyChangeOf(doc, parms);
       if (!early) return early.error();
       return lzwDecode(in, *early, limit);
     },
     [](const Document& doc, const Dict* parms, std::string_view in) -> Result<std::string> {
       auto early = earlyChangeOf(doc, parms);
       if (!early) return early.error();
       return lzwEncode(in, *early);
     },
     true},
    {"ASCIIHexDecode", "AHx",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return asciiHexDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) -> Result<std::string> { return asciiHexEncode(in); }, false},
    {"ASCII85Decode", "A85",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return ascii85Decode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) -> Result<std::string> { return ascii85Encode(in); }, false},
    {"RunLengthDecode", "RL",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return runLengthDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) -> Result<std::string> { return runLengthEncode(in); }, false},
};

// Image filters, whose data is passed on as it is and never decoded.
constexpr std::string_view kImageFilters[] = {"DCTDecode",   "DCT",           "JPXDecode",
                                              "JBIG2Decode", "CCITTFaxDecode", "CCF"};

// The pointers own nothing: the codec lies in the static table and the parameters lie in the
// document or the stream's dictionary, so a stage must not be used once that dictionary entry is
// replaced.
struct Stage {
  const Codec* codec = nullptr;  // nullptr: Crypt, an image filter or an unknown one
  std::string name;
  const Dict* parms = nullptr;  // its /DecodeParms entry, if any
};

const Codec* codecOf(std::string_view n) {
  for (const Codec& c : kCodecs)
    if (n == c.name || n == c.abbreviation) return &c;
  return nullptr;
}

bool isImageFilter(std::string_view n) {
  return std::find(std::begin(kImageFilters), std::end(kImageFilters), n) != std::end(kImageFilters);
}

// The abbreviated key counts only where the full one is absent. With neither present the full name
// is returned, which then looks up as null.
const char* parmsKey(const Dict& d) { return d.get("DecodeParms") || !d.get("DP") ? "DecodeParms" : "DP"; }

// Stages come in the order of /Filter, the first being the first to undo. No filter gives an empty
// list, which is not an error.
Result<std::vector<Stage>> stagesOf(const Document& doc, const Dict& dict) {
  std::vector<Stage> stages;
  const Object& filter = entry(doc, dict, "Filter");
  const Object& parms = entry(doc, dict, parmsKey(dict));
  auto add = [&](const Object& name, const Object& p) -> Error {
    const Object& n = doc.resolve(name);
    auto nm = n.as<Name>();
    if (!nm) return Error::damaged("/Filter holds something other than a name");
    // Parameters that are null or of another type become a null pointer, read later as all
    // defaults.
    stages.push_back({codecOf(nm->value), nm->value, doc.resolve(p).as<Dict>()});
    return {};
  };
  if (filter.is<Name>()) {
    const Object* p = &parms;
    // A single filter name may come with its parameters wrapped in an array; the first element is
    // then taken.
    if (auto a = parms.as<Array>(); a && !a->empty()) p = &(*a)[0];
    if (auto e = add(filter, *p)) return e;
  } else if (auto list = filter.as<Array>()) {
    auto plist = parms.as<Array>();
    for (size_t i = 0; i < list->size(); ++i) {
      static const Object kNull;
      // Parameters pair with filters by position, and a list that is too short leaves the
      // remaining filters without any. A one-element filter array may also have a bare dictionary,
      // which is taken as that filter's own.
      const Object& p = plist && i < plist->size() ? (*plist)[i] : (list->size() == 1 ? parms : kNull);
      if (auto e = add((*list)[i], p)) return e;
    }
  } else if (!filter.isNull()) {
    return Error::damaged("/Filter is neither a name nor an array");
  }
  return stages;
}

Result<std::string> decodeStage(const Document& doc, const Stage& s, std::string_view in,
                                uint64_t limit) {
  if (!s.codec) {
    if (s.name == "Crypt") {
      // 7.4.10: the reader has already applied a named crypt filter of an
      // opened document; without one only Identity passes data unchanged.
      auto name = s.parms ? entry(doc, *s.parms, "Name").as<Name>() : nullptr;
      if (name && name->value != "Identity" && !doc.security)
        return Error::unsupported("crypt filter /" + name->value + " is not supported");
      return std::string(in);
    }
    if (isImageFilter(s.name)) return Error::unsupported("/" + s.name + " data is not decoded");
    return Error::unsupported("unknown filter /" + s.name);
  }
  auto out = s.codec->decode(doc, s.parms, in, limit);
  if (!out) return out.error();
  if (s.codec->predicted) {
    auto predictor = predictorOf(doc, s.parms);
    if (!predictor) return predictor.error();
    // Undoing the predictor does not lengthen the data, so the limit the decoder kept to still
    // holds afterwards.
    if (auto e = unpredict(*out, *predictor)) return e;
  }
  return out;
}

// The length is taken from the stream after the move, since `data` no longer holds the bytes by
// then.
void storeData(Stream& stream, std::string data) {
  stream.setData(std::move(data));
  stream.dict.set("Length", Object(static_cast<int64_t>(stream.data.size())));
}

}  // namespace

// The limit kind matters: the decoding functions below test for it to tell a spent budget from
// damaged data.
Error overLimit(std::string_view filter, uint64_t limit) {
  return Error::limit(std::string(filter) + ": decoded data exceeds the limit of " +
                      std::to_string(limit) + " bytes");
}

// Gives no error while the count is below the budget; reaching it exactly already counts as spent.
Error budgetSpent(const Document& doc) {
  const uint64_t budget = decodeBudget(doc);
  if (doc.decodedBytes < budget) return {};
  return Error::limit(
      "pdf: the streams decode to more than the budget of " + std::to_string(budget) + " bytes (" +
      std::to_string(doc.limits.decodedBudgetPerFileByte) + " times the file's size, at least " +
      std::to_string(doc.limits.decodedBudgetFloor) + "); the file may be a bomb");
}

// Every stage's output is counted, not just the last: ASCII85 giving 800 bytes and then Flate
// giving 5000 add 5800 to `decoded`.
Result<std::string> decodeStreamWithin(const Document& doc, const Stream& stream, uint64_t left,
                                       uint64_t& decoded) {
  auto stages = stagesOf(doc, stream.dict);
  if (!stages) return stages.error();
  std::string data;
  std::string_view in = stream.data;
  std::string stored;
  if (stream.input) {
    auto read = storedBytes(doc, stream);
    if (!read) return read.error();
    stored = std::move(*read);
    in = stored;
  }
  // `decoded` may already hold the count of earlier streams, while `left` is measured from this
  // call on, so only the growth since here is set against it.
  const uint64_t start = decoded;
  for (const Stage& s : *stages) {
    // Where what is left is less than one stream may decode to, it is the
    // stage's limit.
    const uint64_t rest = left - std::min(left, decoded - start);
    // With 100 bytes left, a maximum of 1000 and a first stage that made 30, the next stage may
    // make 70 and the budget binds. When the maximum binds instead, a stage stopped by it adds
    // nothing to the count.
    const bool budgetBinds = rest < doc.limits.maxDecodedBytes;
    auto out = decodeStage(doc, s, in, budgetBinds ? rest : doc.limits.maxDecodedBytes);
    if (!out) {
      // Stopped by what was left: all of it is spent.
      if (budgetBinds && out.error().kind() == ErrorKind::limit) decoded = start + left;
      return out.error();
    }
    decoded += out->size();
    // Until the stage is done `in` may still view `data`, so the old bytes are replaced only now
    // that the output exists as a string of its own.
    data = std::move(*out);
    in = data;
  }
  // Without filters no stage has run, so the stored bytes are themselves the result and add
  // nothing to the count.
  if (stages->empty()) data.assign(in);
  return data;
}

Result<std::string> decodeStream(const Document& doc, const Stream& stream) {
  const uint64_t budget = decodeBudget(doc);
  auto data = decodeStreamWithin(doc, stream, budget - std::min(budget, doc.decodedBytes), doc.decodedBytes);
  // A limit error can come from either bound. With a budget of 1000 and 400 used, a stop at the
  // remaining 600 sets the count to 1000 and the budget's error replaces the stage's; a stop at
  // the per-stage maximum leaves the count lower and the stage's error stands.
  if (!data && data.error().kind() == ErrorKind::limit) {
    if (Error e = budgetSpent(doc)) return e;
  }
  return data;
}

std::optional<uint64_t> spliceStream(const Document& doc, Stream& stream, std::string_view head,
                                     std::string_view tail, uint64_t left) {
  auto stages = stagesOf(doc, stream.dict);
  if (!stages || stages->empty() || stages->size() > 2) return std::nullopt;
  // The last filter is the one next to the plain data, so this is the stage whose output gains the
  // new ends.
  const Stage& flate = stages->back();
  auto predictor = predictorOf(doc, flate.parms);
  if (!flate.codec || flate.codec->name != "FlateDecode" || !predictor || predictor->predictor != 1)
    return std::nullopt;
  // Text encodings before it are undone and done again: they map bytes to
  // bytes whatever the bytes are.
  const Stage* text = stages->size() == 2 ? &stages->front() : nullptr;
  if (text && !(text->codec && (text->codec->name == "ASCII85Decode" ||
                                text->codec->name == "ASCIIHexDecode")))
    return std::nullopt;

  const uint64_t limit = std::min(left, doc.limits.maxDecodedBytes);
  std::string_view data = stream.data;
  std::string stored;
  if (stream.input) {
    auto read = storedBytes(doc, stream);
    if (!read) return std::nullopt;
    stored = std::move(*read);
    data = stored;
  }
  std::string zlib;
  if (text) {
    auto out = text->codec->decode(doc, text->parms, data, limit);
    if (!out) return std::nullopt;
    zlib = std::move(*out);
  }
  // The text stage and the inflating share one limit: with 1000 allowed and 300 bytes out of the
  // text stage, 700 remain. Without a text stage `zlib` is empty and nothing is deducted.
  auto spliced = spliceFlate(text ? std::string_view(zlib) : data, head, tail,
                             limit - std::min<uint64_t>(limit, zlib.size()));
  if (!spliced) return std::nullopt;
  // Counted as in decoding, by what each stage put out; the added head and tail are not part of
  // it.
  const uint64_t decoded = zlib.size() + spliced->inflated;
  if (text) {
    auto out = text->codec->encode(doc, text->parms, spliced->data);
    if (!out) return std::nullopt;
    spliced->data = std::move(*out);
  }
  // The stream is first touched here, after the last step that can fail, which is what keeps it
  // unchanged whenever nothing is returned.
  storeData(stream, std::move(spliced->data));
  return decoded;
}

// Filters are applied from last to first: for ASCII85Decode followed by FlateDecode the data is
// compressed first and then turned into text. Every error returns before the dictionary or the
// data is changed.
Error encodeStream(const Document& doc, Stream& stream, std::string_view data) {
  auto stages = stagesOf(doc, stream.dict);
  if (!stages) return stages.error();
  std::string cur;
  std::string_view in = data;  // the data, then each stage's output
  bool dropPredictor = false;
  for (auto s = stages->rbegin(); s != stages->rend(); ++s) {
    if (!s->codec) {
      if (s->name == "Crypt") continue;
      return Error::unsupported("cannot encode data for /" + s->name);
    }
    auto out = s->codec->encode(doc, s->parms, in);
    if (!out) return out.error();
    cur = std::move(*out);
    in = cur;
    if (s->codec->predicted) {
      auto predictor = predictorOf(doc, s->parms);
      if (!predictor) return predictor.error();
      dropPredictor = dropPredictor || predictor->predictor > 1;
    }
  }
  if (dropPredictor) {
    // The data is encoded without a predictor, so the parameters lose theirs.
    Array parms;
    bool any = false;
    for (const Stage& s : *stages) {
      if (!s.parms) {
        // A null holds the place of a stage without parameters, so that positions still match
        // those in /Filter.
        parms.emplace_back();
        continue;
      }
      Dict p = *s.parms;
      // Other parameters survive: /Predictor 12, /Columns 5 and /EarlyChange 0 become just
      // /EarlyChange 0, which the LZW data still needs.
      for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns"}) p.erase(key);
      any = any || !p.empty();
      if (p.empty()) parms.emplace_back();
      else parms.emplace_back(std::move(p));
    }
    const std::string key = parmsKey(stream.dict);
    // The entry goes altogether when no stage has parameters left. Otherwise its form follows
    // /Filter: a lone name gets the bare dictionary, an array gets an array.
    if (!any) stream.dict.erase(key);
    else if (!entry(doc, stream.dict, "Filter").is<Array>()) stream.dict.set(key, std::move(parms[0]));
    else stream.dict.set(key, Object(std::move(parms)));
  }
  // When no codec ran, because the chain is empty or only Crypt, `in` still views the caller's
  // bytes and they are copied; otherwise the last output is moved.
  storeData(stream, in.data() == cur.data() ? std::move(cur) : std::string(in));
  return {};
}

}  // namespace sw::pdf
