// A font for stamp texts that WinAnsi cannot hold: a TrueType or OpenType
// face read from an untrusted file, checked once, shared read-only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/fonts.h"

struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace sw::pdfstamp {

struct StampFont {
  platform::FontFace face;
  std::string name;          // for messages: the path, with "#N" for a collection face
  std::string postscriptName;  // letters, digits, "-" and "_" only; never empty
  unsigned unitsPerEm = 1000;
  int ascent = 0;            // font units above the baseline
  int descent = 0;           // font units below the baseline, positive
  int bbox[4] = {0, 0, 0, 0};  // font units: the head table's xMin yMin xMax yMax
  int capHeight = 0;
  bool cff = false;          // CFF outlines (embedded as OpenType), else TrueType
  uint16_t fsType = 0;       // OS/2 embedding permissions

  std::shared_ptr<hb_blob_t> blob;  // the file's bytes
  std::shared_ptr<hb_face_t> hbFace;
  std::shared_ptr<hb_font_t> hbFont;  // scaled to font units
};

// Font files larger than this are refused before they are read whole.
inline constexpr uint64_t kMaxFontBytes = uint64_t{64} << 20;

// Reads and checks the face: a size within kMaxFontBytes, an existing face
// index, outlines that a PDF can embed (TrueType or CFF) and sane metrics.
// Errors name the file: "pdf: font /x.ttc#3: the collection has 2 faces".
Result<std::shared_ptr<const StampFont>> loadStampFont(const platform::FontFace& face);

// The same checks on the file's bytes, already read.
Result<std::shared_ptr<const StampFont>> stampFontFromBytes(std::string bytes,
                                                            const platform::FontFace& face);

// Whether the font's OS/2 fsType lets a document embed a subset of it.
bool embeddingAllowed(uint16_t fsType);

// The glyph's advance in thousandths of the font size, as /W gives it.
double glyphWidth(const StampFont& font, uint32_t glyph);

// The first of `chars` that the font has no glyph for, or 0 when it has all.
char32_t firstMissing(const StampFont& font, std::u32string_view chars);

// "path" or "path#N" (N a face of a collection) as in SEALWICK_FONT.
platform::FontFace parseFontSetting(std::string_view setting);

}  // namespace sw::pdfstamp
