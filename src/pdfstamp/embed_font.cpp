/*
 * Turns the glyphs a document has used into an embedded composite font. embedFont drives the rest:
 * it cuts the font program down to those glyphs, stores it as a compressed stream, then adds the
 * descriptor, the descendant CID font and the /ToUnicode map, each object before the one that
 * refers to it. The Type0 dictionary goes last into the object number the caller passed. One
 * numbering ties it all together: a two-byte code in the content, the CID, the key in the glyph
 * map and the glyph number in the subset are the same value.
 */
#include "pdfstamp/embed_font.h"

#include <hb-subset.h>
#include <hb.h>

#include <cstdio>
#include <memory>

#include "pdf/filters.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::makeName;

// The font program with only `glyphs` (and .notdef), under their old numbers
// so that the content written page by page stays valid; hinting and the
// layout tables are of no use once the text is set.
Result<std::string> subsetProgram(const StampFont& font, const GlyphTexts& glyphs) {
  // Owned by a smart pointer because the error returns below would otherwise leak it; the face and
  // the blob are held the same way.
  std::unique_ptr<hb_subset_input_t, decltype(&hb_subset_input_destroy)> input(
      hb_subset_input_create_or_fail(), hb_subset_input_destroy);
  if (!input) return Error::internal("pdf: out of memory");
  hb_set_t* keep = hb_subset_input_glyph_set(input.get());
  for (const auto& entry : glyphs) hb_set_add(keep, entry.first);
  // Glyphs are chosen by number alone, so no character may bring in further ones through the
  // font's character map.
  hb_set_clear(hb_subset_input_unicode_set(input.get()));
  hb_set_t* drop = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
  // The vertical metrics can go as well, since the font is written with the horizontal encoding
  // Identity-H.
  for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'),
                       HB_TAG('G', 'D', 'E', 'F'), HB_TAG('B', 'A', 'S', 'E'),
                       HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
                       HB_TAG('k', 'e', 'r', 'n'), HB_TAG('V', 'O', 'R', 'G'),
                       HB_TAG('v', 'h', 'e', 'a'), HB_TAG('v', 'm', 't', 'x')}) {
    hb_set_add(drop, tag);
  }
  // RETAIN_GIDS is what the identity mapping rests on: without it the kept glyphs would be
  // renumbered from 0 and text already written would show the wrong ones.
  hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NO_HINTING);
  std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> subset(
      hb_subset_or_fail(font.hbFace.get(), input.get()), hb_face_destroy);
  if (!subset) return Error::internal("pdf: font " + font.name + ": cannot make a subset of it");
  std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(hb_face_reference_blob(subset.get()),
                                                              hb_blob_destroy);
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob.get(), &length);
  if (!data || length == 0) return Error::internal("pdf: font " + font.name + ": empty subset");
  // Copied, because the bytes belong to the blob, which is released on return.
  return std::string(data, length);
}

// Font units to the 1/1000 em that PDF font metrics use: 1024 units at 2048 per em give 500. The
// parameter is a double, so the division keeps fractions.
double toThousandths(const StampFont& font, double units) { return units * 1000 / font.unitsPerEm; }

// Six capital letters naming this subset, from its glyphs, so the same text
// gives the same name in every run.
std::string subsetTag(const GlyphTexts& glyphs) {
  uint64_t h = 14695981039346656037u;  // FNV-1a
  for (const auto& entry : glyphs) h = (h ^ entry.first) * 1099511628211u;
  std::string tag;
  // Takes six base-26 digits of the hash, lowest first, with 0 as A and 25 as Z.
  for (int i = 0; i < 6; ++i, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

// /W as runs of consecutive glyphs: first [w1 w2 ...].
Array widthsOf(const StampFont& font, const GlyphTexts& glyphs) {
  // Glyphs 3, 4 and 7 give 3 [w3 w4] 7 [w7]: 4 equals first + run.size() and extends the run, 7
  // does not equal 5 and starts a new one.
  Array w;
  std::vector<double> run;
  uint32_t first = 0;
  const auto flush = [&] {
    if (run.empty()) return;
    w.insert(w.end(), {pdf::Object(static_cast<int64_t>(first)), Array(run.begin(), run.end())});
    run.clear();
  };
  for (const auto& entry : glyphs) {
    if (entry.first != first + run.size()) flush();
    if (run.empty()) first = entry.first;
    run.push_back(glyphWidth(font, entry.first));
  }
  // The loop writes a run only when the next one begins, so the last is still pending here.
  flush();
  return w;
}


// The /ToUnicode CMap: each glyph that stands for some text, in blocks of
// at most 100 entries as the CMap format asks.
std::string toUnicode(const GlyphTexts& glyphs) {
  std::vector<std::pair<uint32_t, std::string_view>> mapped;
  for (const auto& [glyph, text] : glyphs) {
    if (!text.empty()) mapped.emplace_back(glyph, text);
  }
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  char buf[16];
  // 250 mapped glyphs make blocks of 100, 100 and 50; with none mapped no block is written.
  for (size_t i = 0; i < mapped.size(); i += 100) {
    const size_t n = std::min<size_t>(100, mapped.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) {
      std::snprintf(buf, sizeof buf, "<%04X> <", mapped[k].first);
      out += buf;
      appendUtf16Hex(out, mapped[k].second);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return out;
}

// The caller's entries in `dict` are kept and only /Filter is added, so a length put there
// beforehand still describes the uncompressed data.
Result<pdf::Ref> addStream(pdf::Document& doc, Dict dict, std::string_view data) {
  pdf::Stream s;
  s.dict = std::move(dict);
  s.dict.set("Filter", makeName("FlateDecode"));
  s.setData(pdf::flateEncode(data));
  return doc.add(std::move(s));
}

}  // namespace

// HarfBuzz serves as the UTF-8 decoder here: until a buffer is shaped, its glyph infos hold
// Unicode code points.
void appendUtf16Hex(std::string& out, std::string_view utf8) {
  hb_buffer_t* b = hb_buffer_create();
  hb_buffer_add_utf8(b, utf8.data(), static_cast<int>(utf8.size()), 0, -1);
  unsigned n = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(b, &n);
  char buf[16];
  for (unsigned i = 0; i < n; ++i) {
    const uint32_t c = info[i].codepoint;
    // Above U+FFFF a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, whose upper bits
    // give D83D and lower ten DE00.
    if (c >= 0x10000) {
      std::snprintf(buf, sizeof buf, "%04X%04X", 0xD800 + ((c - 0x10000) >> 10),
                    0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      std::snprintf(buf, sizeof buf, "%04X", c);
    }
    out += buf;
  }
  hb_buffer_destroy(b);
}

// `ref` is written only after every other step has succeeded, so a failure leaves it as it was,
// though objects added up to then stay in the document.
Error embedFont(pdf::Document& doc, pdf::Ref ref, const StampFont& font, const GlyphTexts& glyphs) {
  Result<std::string> program = subsetProgram(font, glyphs);
  if (!program) return program.error();
  // The descriptor and both font dictionaries must carry this same name.
  const std::string name = subsetTag(glyphs) + "+" + font.postscriptName;

  Dict fileDict;
  // The kind of outlines decides four entries that have to agree: this one, the FontFile key, the
  // CID font's subtype and /CIDToGIDMap, which belongs to CIDFontType2 alone.
  if (font.cff) fileDict.set("Subtype", makeName("OpenType"));
  else fileDict.set("Length1", static_cast<int64_t>(program->size()));
  const auto file = addStream(doc, std::move(fileDict), *program);
  if (!file) return file.error();

  Dict descriptor;
  descriptor.set("Type", makeName("FontDescriptor"));
  descriptor.set("FontName", makeName(name));
  descriptor.set("Flags", 4);  // symbolic: glyphs outside the standard Latin set
  Array bbox;
  for (int v : font.bbox) bbox.push_back(toThousandths(font, v));
  descriptor.set("FontBBox", std::move(bbox));
  descriptor.set("ItalicAngle", 0);
  descriptor.set("Ascent", toThousandths(font, font.ascent));
  // /Descent is negative below the baseline, so font.descent has to hold the depth as a positive
  // number.
  descriptor.set("Descent", toThousandths(font, -font.descent));
  descriptor.set("CapHeight", toThousandths(font, font.capHeight));
  descriptor.set("StemV", 80);  // not in the font file; a common middle weight
  descriptor.set(font.cff ? "FontFile3" : "FontFile2", *file);

  Dict systemInfo;
  systemInfo.set("Registry", pdf::makeString("Adobe"));
  systemInfo.set("Ordering", pdf::makeString("Identity"));
  systemInfo.set("Supplement", 0);
  Dict cidFont;
  cidFont.set("Type", makeName("Font"));
  cidFont.set("Subtype", makeName(font.cff ? "CIDFontType0" : "CIDFontType2"));
  cidFont.set("BaseFont", makeName(name));
  cidFont.set("CIDSystemInfo", std::move(systemInfo));
  const auto descriptorRef = doc.add(std::move(descriptor));
  if (!descriptorRef) return descriptorRef.error();
  cidFont.set("FontDescriptor", *descriptorRef);
  cidFont.set("W", widthsOf(font, glyphs));
  if (!font.cff) cidFont.set("CIDToGIDMap", makeName("Identity"));

  Dict type0;
  type0.set("Type", makeName("Font"));
  type0.set("Subtype", makeName("Type0"));
  type0.set("BaseFont", makeName(name));
  type0.set("Encoding", makeName("Identity-H"));
  const auto cidFontRef = doc.add(std::move(cidFont));
  if (!cidFontRef) return cidFontRef.error();
  type0.set("DescendantFonts", Array{*cidFontRef});
  const auto toUnicodeRef = addStream(doc, Dict{}, toUnicode(glyphs));
  if (!toUnicodeRef) return toUnicodeRef.error();
  type0.set("ToUnicode", *toUnicodeRef);
  // Reusing the given number lets references to `ref` reach the finished font without being
  // rewritten.
  doc.replace(ref.num, std::move(type0));
  return {};
}

}  // namespace sw::pdfstamp
