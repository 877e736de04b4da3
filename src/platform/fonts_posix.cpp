#include <fontconfig/fontconfig.h>

#include <cstdlib>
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

}  // namespace

std::vector<FontFace> fontCandidates(std::u32string_view chars) {
  // The configuration is loaded once and read-only afterwards.
  static FcConfig* config = [] {
    FcInit();
    std::atexit(FcFini);  // so that leak checkers see fontconfig's own memory freed
    return FcConfigGetCurrent();
  }();
  static std::mutex lock;  // fontconfig's calls are not all thread-safe
  std::lock_guard guard(lock);

  std::vector<FontFace> faces;
  CharSet need(FcCharSetCreate());
  Pattern pattern(FcPatternCreate());
  if (!config || !need || !pattern) return faces;
  for (char32_t c : chars) FcCharSetAddChar(need.get(), c);
  FcPatternAddCharSet(pattern.get(), FC_CHARSET, need.get());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result;
  FontSet sorted(FcFontSort(config, pattern.get(), FcFalse, nullptr, &result));
  if (!sorted) return faces;
  for (int i = 0; i < sorted->nfont; ++i) {
    FcPattern* font = sorted->fonts[i];
    FcChar8* file = nullptr;
    FcCharSet* has = nullptr;
    int index = 0;
    FcBool scalable = FcFalse;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(font, FC_CHARSET, 0, &has) != FcResultMatch ||
        !FcCharSetIsSubset(need.get(), has)) {
      continue;
    }
    if (FcPatternGetBool(font, FC_SCALABLE, 0, &scalable) == FcResultMatch && !scalable) continue;
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    // The high bits name an instance of a variable font; its default serves.
    FontFace face{reinterpret_cast<const char*>(file), static_cast<unsigned>(index) & 0xFFFF};
    bool seen = false;
    for (const FontFace& f : faces) seen = seen || f == face;
    if (!seen) faces.push_back(std::move(face));
  }
  return faces;
}

}  // namespace sw::platform
