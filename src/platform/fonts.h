// Finding installed fonts for stamp texts that need more than Helvetica.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sw::platform {

// One face of a font file; `index` picks a face of a collection (.ttc).
struct FontFace {
  std::string path;
  unsigned index = 0;
  friend bool operator==(const FontFace&, const FontFace&) = default;
};

// Installed faces worth trying for `chars`, best first. On Linux these are
// the faces that fontconfig says hold every character; where the system
// cannot tell, a fixed list. The caller still checks coverage and licence.
std::vector<FontFace> fontCandidates(std::u32string_view chars);

// Installed faces that may have Helvetica's widths, best first, at most a
// few: on Linux the upright regular faces fontconfig offers for Helvetica
// (its metric-compatible stand-ins first, then its fallbacks); on Windows
// Arial. The caller checks the widths, and the licence.
std::vector<FontFace> helveticaCandidates();

// The fixed list for Windows, in the folder `fontsDir`: Microsoft YaHei,
// SimSun, Malgun Gothic, Yu Gothic, Segoe UI, Arial, each under the file
// names it has had across Windows versions.
std::vector<FontFace> windowsFontCandidates(std::string_view fontsDir);

}  // namespace sw::platform
