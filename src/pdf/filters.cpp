#include "pdf/filters.h"

#include <libdeflate.h>

#include <memory>
#include <new>
#include <vector>

#include "pdf/filter_stages.h"
#include "pdf/pool.h"

namespace sw::pdf {
namespace {

enum class Kind { Flate, Lzw, AsciiHex, Ascii85, RunLength, Crypt, Image, Unknown };

struct Stage {
  Kind kind = Kind::Unknown;
  std::string name;
  const Dict* parms = nullptr;  // its /DecodeParms entry, if any
};

// Full names and the abbreviations of inline images (ISO 32000 table 92).
Kind kindOf(std::string_view n) {
  if (n == "FlateDecode" || n == "Fl") return Kind::Flate;
  if (n == "LZWDecode" || n == "LZW") return Kind::Lzw;
  if (n == "ASCIIHexDecode" || n == "AHx") return Kind::AsciiHex;
  if (n == "ASCII85Decode" || n == "A85") return Kind::Ascii85;
  if (n == "RunLengthDecode" || n == "RL") return Kind::RunLength;
  if (n == "Crypt") return Kind::Crypt;
  if (n == "DCTDecode" || n == "DCT" || n == "JPXDecode" || n == "JBIG2Decode" ||
      n == "CCITTFaxDecode" || n == "CCF")
    return Kind::Image;
  return Kind::Unknown;
}

const Object& entry(const Document& doc, const Dict& d, std::string_view key) {
  static const Object kNull;
  const Object* o = d.get(key);
  return o ? doc.resolve(*o) : kNull;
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
    stages.push_back({kindOf(nm->value), nm->value, doc.resolve(p).as<Dict>()});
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

Result<std::string> decodeStage(const Document& doc, const Stage& s, std::string_view in) {
  const uint64_t limit = doc.limits.maxDecodedBytes;
  Result<std::string> out = Error::fail("pdf: unknown filter /" + s.name);
  switch (s.kind) {
    case Kind::Flate:
    case Kind::Lzw:
      out = s.kind == Kind::Flate ? flateDecode(in, limit) : lzwDecode(in, earlyChangeOf(doc, s.parms), limit);
      if (out) {
        if (auto e = unpredict(*out, predictorOf(doc, s.parms))) return Error::fail("pdf: " + e.text());
      }
      break;
    case Kind::AsciiHex: out = asciiHexDecode(in, limit); break;
    case Kind::Ascii85: out = ascii85Decode(in, limit); break;
    case Kind::RunLength: out = runLengthDecode(in, limit); break;
    case Kind::Crypt: {
      // 7.4.10: the reader has already applied a named crypt filter of an
      // opened document; without one only Identity passes data unchanged.
      auto name = s.parms ? entry(doc, *s.parms, "Name").as<Name>() : nullptr;
      if (name && name->value != "Identity" && !doc.security)
        return Error::fail("pdf: crypt filter /" + name->value + " is not supported");
      return std::string(in);
    }
    case Kind::Image:
      return Error::fail("pdf: /" + s.name + " data is not decoded");
    case Kind::Unknown:
      return out;
  }
  if (!out) return Error::fail("pdf: " + out.error().text());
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
    switch (s->kind) {
      case Kind::Flate: cur = flateEncode(in); break;
      case Kind::Lzw: cur = lzwEncode(in, earlyChangeOf(doc, s->parms)); break;
      case Kind::AsciiHex: cur = asciiHexEncode(in); break;
      case Kind::Ascii85: cur = ascii85Encode(in); break;
      case Kind::RunLength: cur = runLengthEncode(in); break;
      case Kind::Crypt: continue;
      case Kind::Image:
      case Kind::Unknown: return Error::fail("pdf: cannot encode data for /" + s->name);
    }
    in = cur;
    if ((s->kind == Kind::Flate || s->kind == Kind::Lzw) && predictorOf(doc, s->parms).predictor > 1)
      dropPredictor = true;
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

namespace {

// Small data goes through a reused buffer and is copied out at its compressed
// size: cheaper than a fresh worst-case buffer each time.
constexpr size_t kScratch = size_t{1} << 20;

// Setting up a compressor costs more than compressing a typical page's
// content, and a document has thousands of them: they are pooled.
struct Deflater {
  struct Free {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
  };
  std::unique_ptr<libdeflate_compressor, Free> compressor{libdeflate_alloc_compressor(6)};
  std::unique_ptr<char[]> scratch{new char[kScratch]};
  Deflater() {
    if (!compressor) throw std::bad_alloc();
  }
};

Pool<Deflater> deflaters;

}  // namespace

std::string flateEncode(std::string_view data) {
  Pool<Deflater>::Lease d = deflaters.borrow();
  libdeflate_compressor* c = d->compressor.get();
  const size_t bound = libdeflate_zlib_compress_bound(c, data.size());
  if (bound > kScratch) {
    std::string out(bound, '\0');
    out.resize(libdeflate_zlib_compress(c, data.data(), data.size(), out.data(), out.size()));
    return out;
  }
  return std::string(d->scratch.get(),
                     libdeflate_zlib_compress(c, data.data(), data.size(), d->scratch.get(), bound));
}

}  // namespace sw::pdf
