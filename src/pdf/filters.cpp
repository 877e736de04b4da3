#include "pdf/filters.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "pdf/filter_stages.h"

namespace sw::pdf {
namespace {

const Object& entry(const Document& doc, const Dict& d, std::string_view key) {
  static const Object kNull;
  const Object* o = d.get(key);
  return o ? doc.resolve(*o) : kNull;
}

int64_t intParam(const Document& doc, const Dict* parms, std::string_view key, int64_t fallback) {
  if (!parms) return fallback;
  const Object& o = entry(doc, *parms, key);
  if (auto i = o.as<int64_t>()) return *i;
  if (auto d = o.as<double>()) return static_cast<int64_t>(*d);
  return fallback;
}

PredictorParams predictorOf(const Document& doc, const Dict* parms) {
  return {intParam(doc, parms, "Predictor", 1), intParam(doc, parms, "Colors", 1),
          intParam(doc, parms, "BitsPerComponent", 8), intParam(doc, parms, "Columns", 1)};
}

bool earlyChangeOf(const Document& doc, const Dict* parms) {
  return intParam(doc, parms, "EarlyChange", 1) != 0;
}

// One filter of the chain: its decoder and encoder. `parms` is the stage's
// /DecodeParms entry, if any.
struct Codec {
  std::string_view name, abbreviation;  // full name, and the one of inline images (table 92)
  Result<std::string> (*decode)(const Document& doc, const Dict* parms, std::string_view in,
                                uint64_t limit);
  std::string (*encode)(const Document& doc, const Dict* parms, std::string_view in);
  bool predicted;  // a predictor (/Predictor in the parameters) follows decoding
};

const Codec kCodecs[] = {
    {"FlateDecode", "Fl",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return flateDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) { return flateEncode(in); }, true},
    {"LZWDecode", "LZW",
     [](const Document& doc, const Dict* parms, std::string_view in, uint64_t limit) {
       return lzwDecode(in, earlyChangeOf(doc, parms), limit);
     },
     [](const Document& doc, const Dict* parms, std::string_view in) {
       return lzwEncode(in, earlyChangeOf(doc, parms));
     },
     true},
    {"ASCIIHexDecode", "AHx",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return asciiHexDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) { return asciiHexEncode(in); }, false},
    {"ASCII85Decode", "A85",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return ascii85Decode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) { return ascii85Encode(in); }, false},
    {"RunLengthDecode", "RL",
     [](const Document&, const Dict*, std::string_view in, uint64_t limit) { return runLengthDecode(in, limit); },
     [](const Document&, const Dict*, std::string_view in) { return runLengthEncode(in); }, false},
};

// Image filters, whose data is passed on as it is and never decoded.
constexpr std::string_view kImageFilters[] = {"DCTDecode",   "DCT",           "JPXDecode",
                                              "JBIG2Decode", "CCITTFaxDecode", "CCF"};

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

const char* parmsKey(const Dict& d) { return d.get("DecodeParms") || !d.get("DP") ? "DecodeParms" : "DP"; }

Result<std::vector<Stage>> stagesOf(const Document& doc, const Dict& dict) {
  std::vector<Stage> stages;
  const Object& filter = entry(doc, dict, "Filter");
  const Object& parms = entry(doc, dict, parmsKey(dict));
  auto add = [&](const Object& name, const Object& p) -> Error {
    const Object& n = doc.resolve(name);
    auto nm = n.as<Name>();
    if (!nm) return Error::fail("pdf: /Filter holds something other than a name");
    stages.push_back({codecOf(nm->value), nm->value, doc.resolve(p).as<Dict>()});
    return {};
  };
  if (filter.is<Name>()) {
    const Object* p = &parms;
    if (auto a = parms.as<Array>(); a && !a->empty()) p = &(*a)[0];
    if (auto e = add(filter, *p)) return e;
  } else if (auto list = filter.as<Array>()) {
    auto plist = parms.as<Array>();
    for (size_t i = 0; i < list->size(); ++i) {
      static const Object kNull;
      const Object& p = plist && i < plist->size() ? (*plist)[i] : (list->size() == 1 ? parms : kNull);
      if (auto e = add((*list)[i], p)) return e;
    }
  } else if (!filter.isNull()) {
    return Error::fail("pdf: /Filter is neither a name nor an array");
  }
  return stages;
}

Result<std::string> decodeStage(const Document& doc, const Stage& s, std::string_view in) {
  if (!s.codec) {
    if (s.name == "Crypt") {
      // 7.4.10: the reader has already applied a named crypt filter of an
      // opened document; without one only Identity passes data unchanged.
      auto name = s.parms ? entry(doc, *s.parms, "Name").as<Name>() : nullptr;
      if (name && name->value != "Identity" && !doc.security)
        return Error::fail("pdf: crypt filter /" + name->value + " is not supported");
      return std::string(in);
    }
    if (isImageFilter(s.name)) return Error::fail("pdf: /" + s.name + " data is not decoded");
    return Error::fail("pdf: unknown filter /" + s.name);
  }
  auto out = s.codec->decode(doc, s.parms, in, doc.limits.maxDecodedBytes);
  // The stages' texts name the filter; the layer goes in front.
  if (!out) return out.error().withContext("pdf");
  if (s.codec->predicted) {
    if (auto e = unpredict(*out, predictorOf(doc, s.parms))) return e.withContext("pdf");
  }
  return out;
}

}  // namespace

Result<std::string> decodeStream(const Document& doc, const Stream& stream) {
  auto stages = stagesOf(doc, stream.dict);
  if (!stages) return stages.error();
  std::string data;
  std::string_view in = stream.data;
  for (const Stage& s : *stages) {
    auto out = decodeStage(doc, s, in);
    if (!out) return out.error();
    data = std::move(*out);
    in = data;
  }
  if (stages->empty()) data.assign(in);
  return data;
}

Error encodeStream(const Document& doc, Stream& stream, std::string_view data) {
  auto stages = stagesOf(doc, stream.dict);
  if (!stages) return stages.error();
  std::string cur;
  std::string_view in = data;  // the data, then each stage's output
  bool dropPredictor = false;
  for (auto s = stages->rbegin(); s != stages->rend(); ++s) {
    if (!s->codec) {
      if (s->name == "Crypt") continue;
      return Error::fail("pdf: cannot encode data for /" + s->name);
    }
    cur = s->codec->encode(doc, s->parms, in);
    in = cur;
    if (s->codec->predicted && predictorOf(doc, s->parms).predictor > 1) dropPredictor = true;
  }
  if (dropPredictor) {
    // The data is encoded without a predictor, so the parameters lose theirs.
    Array parms;
    bool any = false;
    for (const Stage& s : *stages) {
      if (!s.parms) {
        parms.emplace_back();
        continue;
      }
      Dict p = *s.parms;
      for (const char* key : {"Predictor", "Colors", "BitsPerComponent", "Columns"}) p.erase(key);
      any = any || !p.empty();
      parms.emplace_back(p.empty() ? Object() : Object(std::move(p)));
    }
    const std::string key = parmsKey(stream.dict);
    if (!any) stream.dict.erase(key);
    else if (!entry(doc, stream.dict, "Filter").is<Array>()) stream.dict.set(key, std::move(parms[0]));
    else stream.dict.set(key, Object(std::move(parms)));
  }
  stream.setData(in.data() == cur.data() ? std::move(cur) : std::string(in));
  stream.dict.set("Length", Object(static_cast<int64_t>(stream.data.size())));
  return {};
}

}  // namespace sw::pdf
