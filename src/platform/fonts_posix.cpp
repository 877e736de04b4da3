#include <fontconfig/fontconfig.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/fonts.h"

namespace sw::platform {
namespace {

template <class T, void (*Free)(T*)>
struct Freer {
  void operator()(T* p) const { Free(p); }
};
using Pattern = std::unique_ptr<FcPattern, Freer<FcPattern, FcPatternDestroy>>;
using CharSet = std::unique_ptr<FcCharSet, Freer<FcCharSet, FcCharSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Freer<FcFontSet, FcFontSetDestroy>>;

// The configuration is loaded once and read-only afterwards.
FcConfig* loadedConfig() {
  static FcConfig* config = [] {
    FcInit();
    std::atexit(FcFini);  // so that leak checkers see fontconfig's own memory freed
    return FcConfigGetCurrent();
  }();
  return config;
}

// The font's integer property `object`, or -1 where it has none.
int intOf(FcPattern* font, const char* object) {
  int value = -1;
  return FcPatternGetInteger(font, object, 0, &value) == FcResultMatch ? value : -1;
}

// The scalable faces fontconfig sorts first for `pattern`, each file and face
// once, up to `most`; those that `keep` passes.
std::vector<FontFace> sortedFaces(FcPattern* pattern, size_t most,
                                  const std::function<bool(FcPattern*)>& keep) {
  static std::mutex lock;  // fontconfig's calls are not all thread-safe
  std::lock_guard guard(lock);
  std::vector<FontFace> faces;
  FcConfig* config = loadedConfig();
  if (!config) return faces;
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FontSet sorted(FcFontSort(config, pattern, FcFalse, nullptr, &result));
  if (!sorted) return faces;
  for (int i = 0; i < sorted->nfont && faces.size() < most; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !keep(font)) continue;
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    int index = 0;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The high bits name an instance of a variable font; its default serves.
    FontFace face{reinterpret_cast<const char*>(file), static_cast<unsigned>(index) & 0xFFFF};
    bool seen = false;
    for (const FontFace& f : faces) seen = seen || f == face;
    if (!seen) faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace

std::vector<FontFace> fontCandidates(std::u32string_view chars) {
  CharSet need(FcCharSetCreate());
  Pattern pattern(FcPatternCreate());
  if (!need || !pattern) return {};
  for (char32_t c : chars) FcCharSetAddChar(need.get(), c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, need.get());
  return sortedFaces(pattern.get(), SIZE_MAX, [&need](FcPattern* font) {
    FcCharSet* has = nullptr;
    return FcPatternGetCharSet(font, FC_CHARSET, 0, &has) == FcResultMatch &&
           FcCharSetIsSubset(need.get(), has);
  });
}

std::vector<FontFace> helveticaCandidates() {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return {};
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("Helvetica"));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  // Every installed face sorts somewhere in the list; the stand-ins come
  // first, and reading more than a few fonts that fail would waste the pass.
  constexpr size_t kMost = 8;
  return sortedFaces(pattern.get(), kMost, [](FcPattern* font) {
    const int weight = intOf(font, FC_WEIGHT);
    FcChar8* format = nullptr;  // outlines the stamp can embed, not Type 1 copies
    const bool embeddable = FcPatternGetString(font, FC_FONTFORMAT, 0, &format) == FcResultMatch &&
                            (FcStrCmp(format, reinterpret_cast<const FcChar8*>("TrueType")) == 0 ||
                             FcStrCmp(format, reinterpret_cast<const FcChar8*>("CFF")) == 0);
    return embeddable && intOf(font, FC_SLANT) == FC_SLANT_ROMAN &&
           (weight == FC_WEIGHT_REGULAR || weight == FC_WEIGHT_BOOK);
  });
}

}  // namespace sw::platform
