// Windows: the fixed list of the system's fonts, in its fonts folder.
#include "platform/fonts.h"
#include "platform/wide_windows.h"

namespace sw::platform {

std::vector<FontFace> fontCandidates(std::u32string_view) {
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return windowsFontCandidates(narrow(std::wstring_view(windows, n)) + "\\Fonts");
}

}  // namespace sw::platform
