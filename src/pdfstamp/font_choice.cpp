/*
 * Picks an embeddable font that covers a text and, separately, one that can take Helvetica's
 * place. fontForText and helveticaStandIn work on a shared FontCache: each holds its lock for the
 * whole call and passes a loader built on cachedLoad to chooseFont or chooseStandIn. Those two
 * know nothing of the cache and reach fonts only through the functions handed to them. A load
 * failure becomes an error only for a font named by the setting; among candidates it just moves
 * the search on.
 */
#include "pdfstamp/font_choice.h"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "pdfstamp/helvetica.h"
#include "pdfstamp/winansi.h"
#include "platform/env.h"

namespace sw::pdfstamp {
namespace {

std::string hex4(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

std::shared_ptr<const StampFont> usable(const platform::FontFace& face, std::u32string_view chars,
                                        const FontSources& sources) {
  auto font = sources.load(face);
  if (!font || !embeddingAllowed((*font)->fsType) || firstMissing(**font, chars) != 0) {
    return nullptr;
  }
  return *font;
}

constexpr size_t kCacheEntries = 64;

// Takes no lock itself: both callers already hold cache.lock. Failed loads are stored like good
// ones, so a broken face is not read again while its entry lasts.
Result<std::shared_ptr<const StampFont>> cachedLoad(const platform::FontFace& face,
                                                    FontCache& cache) {
  auto& fonts = cache.fonts;
  const std::pair key{face.path, face.index};
  if (auto it = fonts.find(key); it != fonts.end()) return it->second;
  if (fonts.size() >= kCacheEntries / 8) fonts.clear();  // each may hold tens of MB
  return fonts.emplace(key, loadStampFont(face)).first->second;
}

}  // namespace

bool hasHelveticaWidths(const StampFont& font) {
  hb_font_t* hb = font.hbFont.get();
  if (hb_style_get_value(hb, HB_STYLE_TAG_ITALIC) != 0 ||
      hb_style_get_value(hb, HB_STYLE_TAG_SLANT_RATIO) != 0) {
    return false;  // an oblique face has the upright one's widths
  }
  for (int code = ' '; code < 256; ++code) {
    const auto c = static_cast<unsigned char>(code);
    if (c != ' ' && !helveticaDraws(c)) continue;
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(hb, winAnsiChar(c), &glyph)) return false;
    // A Helvetica width of 556 accepts 555 to 557. Above '~' only the presence of a glyph counts.
    if (c <= '~' && std::abs(glyphWidth(font, glyph) - helveticaWidth(c)) > 1) return false;
  }
  return true;
}

std::shared_ptr<const StampFont> chooseStandIn(const std::vector<platform::FontFace>& faces,
                                               const FontLoader& load) {
  for (const platform::FontFace& face : faces) {
    auto font = load(face);
    if (font && embeddingAllowed((*font)->fsType) && hasHelveticaWidths(**font)) return *font;
  }
  return nullptr;
}

Result<FontChoice> chooseFont(std::u32string_view chars, std::string_view setting,
                              const FontSources& sources) {
  if (!setting.empty()) {
    auto font = sources.load(parseFontSetting(setting));
    if (!font) return font.error();
    if (!embeddingAllowed((*font)->fsType)) {
      return Error::unsupported("pdf: font " + (*font)->name +
                         ": its licence does not allow embedding (OS/2 fsType 0x" +
                         hex4((*font)->fsType) + ")");
    }
    if (char32_t c = firstMissing(**font, chars)) return FontChoice{nullptr, c};
    return FontChoice{*font};
  }
  for (const platform::FontFace& face : sources.candidates(chars)) {
    if (auto font = usable(face, chars, sources)) return FontChoice{font};
  }
  // Name the character where coverage ends: the last of the shortest start
  // of the text that no font holds whole.
  const auto held = [&](std::u32string_view part) {
    const auto faces = sources.candidates(part);
    return std::any_of(faces.begin(), faces.end(), [&](const platform::FontFace& f) {
      return usable(f, part, sources) != nullptr;
    });
  };
  // If one font holds only A and B and another only C, the starts A and AB are held but ABC is
  // not, so C is named. C alone is held, so missingEverywhere stays false.
  for (size_t n = 1; n <= chars.size(); ++n) {
    if (!held(chars.substr(0, n))) {
      return FontChoice{nullptr, chars[n - 1], n == 1 || !held(chars.substr(n - 1, 1))};
    }
  }
  // An empty `chars` without a usable candidate ends here, with a null font and no character
  // named.
  return FontChoice{};
}

Result<FontChoice> fontForText(const std::string& text, std::u32string_view chars,
                               FontCache& cache) {
  std::lock_guard guard(cache.lock);
  auto& choices = cache.choices;
  // The key holds `text` but not `chars`, so callers must derive `chars` from `text` the same way
  // each time.
  std::pair key{platform::getEnv("SEALWICK_FONT"), text};
  if (auto it = choices.find(key); it != choices.end()) return it->second;
  if (choices.size() >= kCacheEntries) choices.clear();
  const FontSources installed{platform::fontCandidates,
                              [&cache](const platform::FontFace& face) { return cachedLoad(face, cache); }};
  Result<FontChoice> choice = chooseFont(chars, key.first, installed);
  return choices.emplace(std::move(key), std::move(choice)).first->second;
}

std::shared_ptr<const StampFont> helveticaStandIn(FontCache& cache) {
  std::lock_guard guard(cache.lock);
  if (!cache.standIn) {
    cache.standIn = chooseStandIn(platform::helveticaCandidates(),
                                  [&cache](const platform::FontFace& face) { return cachedLoad(face, cache); });
  }
  return *cache.standIn;
}

}  // namespace sw::pdfstamp
