#include "pdfstamp/stamp_font.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <charconv>

#include "platform/fs.h"

namespace sw::pdfstamp {
namespace {

Error fontError(ErrorKind kind, const std::string& name, std::string_view what) {
  return Error::of(kind, "pdf: font " + name + ": " + std::string(what));
}

// The bytes of table `tag`; empty when the face has no such table or its
// directory entry points outside the file.
std::string_view tableOf(hb_face_t* face, hb_tag_t tag, std::shared_ptr<hb_blob_t>& keep) {
  keep.reset(hb_face_reference_table(face, tag), hb_blob_destroy);
  unsigned length = 0;
  const char* data = hb_blob_get_data(keep.get(), &length);
  return data ? std::string_view(data, length) : std::string_view();
}

int16_t signedAt(std::string_view table, size_t offset) {
  return static_cast<int16_t>(static_cast<unsigned char>(table[offset]) << 8 |
                              static_cast<unsigned char>(table[offset + 1]));
}

// Letters, digits, "-" and "_", as a PDF name without escapes; at most 63
// characters so the subset tag keeps the name within common limits.
std::string safeName(std::string_view raw) {
  std::string name;
  for (char c : raw) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (ok && name.size() < 63) name += c;
  }
  return name.empty() ? "Font" : name;
}

}  // namespace

platform::FontFace parseFontSetting(std::string_view setting) {
  const size_t hash = setting.rfind('#');
  if (hash != std::string_view::npos && hash + 1 < setting.size()) {
    unsigned index = 0;
    const char* end = setting.data() + setting.size();
    auto [ptr, ec] = std::from_chars(setting.data() + hash + 1, end, index);
    if (ec == std::errc() && ptr == end) return {std::string(setting.substr(0, hash)), index};
  }
  return {std::string(setting), 0};
}

bool embeddingAllowed(uint16_t fsType) {
  // Bit 8: no subsetting, which every stamp font gets; bit 9: bitmaps only.
  if (fsType & 0x0300) return false;
  // Bit 1 is the restricted licence, unless bit 2 (preview and print) or bit
  // 3 (editable) grants more: the least restrictive bit set wins.
  return (fsType & 0x000E) != 0x0002;
}

double glyphWidth(const StampFont& font, uint32_t glyph) {
  return hb_font_get_glyph_h_advance(font.hbFont.get(), glyph) * 1000.0 / font.unitsPerEm;
}

char32_t firstMissing(const StampFont& font, std::u32string_view chars) {
  for (char32_t c : chars) {
    hb_codepoint_t glyph;
    if (!hb_font_get_nominal_glyph(font.hbFont.get(), c, &glyph)) return c;
  }
  return 0;
}

Result<std::shared_ptr<const StampFont>> loadStampFont(const platform::FontFace& face) {
  Result<std::string> bytes = platform::readFile(face.path, kMaxFontBytes);
  if (!bytes) return Error::of(bytes.error().kind(), "pdf: font " + bytes.error().text());
  return stampFontFromBytes(std::move(*bytes), face);
}

Result<std::shared_ptr<const StampFont>> stampFontFromBytes(std::string bytes,
                                                            const platform::FontFace& face) {
  auto font = std::make_shared<StampFont>();
  font->face = face;
  font->name = face.path;
  if (bytes.size() > kMaxFontBytes)
    return fontError(ErrorKind::limit, font->name, "larger than allowed");
  // HarfBuzz reads the bytes in place; the blob owns them from here on.
  auto* owned = new std::string(std::move(bytes));
  hb_blob_t* blob =
      hb_blob_create_or_fail(owned->data(), static_cast<unsigned>(owned->size()),
                             HB_MEMORY_MODE_READONLY, owned,
                             [](void* p) { delete static_cast<std::string*>(p); });
  if (!blob) {
    delete owned;
    return Error::internal("pdf: out of memory");
  }
  font->blob.reset(blob, hb_blob_destroy);
  const unsigned faces = hb_face_count(blob);
  if (faces > 1) font->name += "#" + std::to_string(face.index);
  if (faces == 0)
    return fontError(ErrorKind::unsupported, font->name, "not a TrueType or OpenType font");
  if (face.index >= faces) {
    return fontError(ErrorKind::unsupported, font->name,
                     "the collection has " + std::to_string(faces) + " faces");
  }
  font->hbFace.reset(hb_face_create(blob, face.index), hb_face_destroy);
  hb_face_t* f = font->hbFace.get();
  if (hb_face_get_glyph_count(f) == 0)
    return fontError(ErrorKind::unsupported, font->name, "no glyphs");

  std::shared_ptr<hb_blob_t> keep;
  const std::string_view head = tableOf(f, HB_TAG('h', 'e', 'a', 'd'), keep);
  if (head.size() < 54)
    return fontError(ErrorKind::unsupported, font->name, "no usable head table");
  font->unitsPerEm = static_cast<uint16_t>(signedAt(head, 18));
  // The range OpenType allows; it also keeps every scaled value in range.
  if (font->unitsPerEm < 16 || font->unitsPerEm > 16384) {
    return fontError(ErrorKind::unsupported, font->name, "units per em out of range");
  }
  for (int i = 0; i < 4; ++i) font->bbox[i] = signedAt(head, 36 + 2 * static_cast<size_t>(i));

  if (!tableOf(f, HB_TAG('C', 'F', 'F', ' '), keep).empty()) {
    font->cff = true;
  } else if (tableOf(f, HB_TAG('g', 'l', 'y', 'f'), keep).empty() ||
             tableOf(f, HB_TAG('l', 'o', 'c', 'a'), keep).empty()) {
    return fontError(ErrorKind::unsupported, font->name, "no TrueType or CFF outlines to embed");
  }
  const std::string_view os2 = tableOf(f, HB_TAG('O', 'S', '/', '2'), keep);
  // Without an OS/2 table (old Mac fonts) nothing restricts embedding.
  if (os2.size() >= 10) font->fsType = static_cast<uint16_t>(signedAt(os2, 8));

  font->hbFont.reset(hb_font_create(f), hb_font_destroy);
  hb_font_t* hb = font->hbFont.get();
  const int upem = static_cast<int>(font->unitsPerEm);
  hb_font_set_scale(hb, upem, upem);
  hb_font_extents_t extents{};
  hb_font_get_h_extents(hb, &extents);
  font->ascent = extents.ascender;
  font->descent = -extents.descender;
  // Metrics far outside the em would size the stamp absurdly.
  const auto sane = [upem](int v) { return v >= -4 * upem && v <= 4 * upem; };
  if (!sane(font->ascent) || !sane(font->descent) || font->ascent + font->descent <= 0) {
    return fontError(ErrorKind::unsupported, font->name, "ascent and descent out of range");
  }
  hb_position_t cap = 0;
  font->capHeight = hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && sane(cap)
                        ? cap
                        : font->ascent;

  char name[128] = "";
  unsigned size = sizeof name;
  hb_ot_name_get_utf8(f, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name);
  font->postscriptName = safeName(std::string_view(name, std::min<size_t>(size, sizeof name - 1)));
  return std::shared_ptr<const StampFont>(std::move(font));
}

}  // namespace sw::pdfstamp
