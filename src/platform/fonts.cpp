#include "platform/fonts.h"

#include "platform/path.h"

namespace sw::platform {

std::vector<FontFace> windowsFontCandidates(std::string_view fontsDir) {
  // Newer file names first; a name missing on this machine just fails to load.
  static constexpr const char* kFiles[] = {
      "msyh.ttc",    "msyh.ttf",                      // Microsoft YaHei
      "simsun.ttc",                                   // SimSun
      "malgun.ttf",                                   // Malgun Gothic
      "YuGothR.ttc", "yugothic.ttf",                  // Yu Gothic
      "segoeui.ttf",                                  // Segoe UI
      "arial.ttf",                                    // Arial
      "Nirmala.ttc", "Nirmala.ttf",                   // Nirmala UI: Devanagari and other Indic scripts
      "LeelawUI.ttf",                                 // Leelawadee UI: Thai
  };
  std::vector<FontFace> faces;
  for (const char* file : kFiles) faces.push_back({joinWindows(fontsDir, file), 0});
  return faces;
}

}  // namespace sw::platform
