// Windows: the fixed list of the system's fonts, in its fonts folder.
#include "platform/fonts.h"
#include "platform/path.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

// The system's fonts folder; empty where Windows cannot say.
std::string fontsFolder() {
  wchar_t windows[MAX_PATH];
  const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return narrow(std::wstring_view(windows, n)) + "\\Fonts";
}

}  // namespace

std::vector<FontFace> fontCandidates(std::u32string_view) {
  const std::string folder = fontsFolder();
  if (folder.empty()) return {};
  return windowsFontCandidates(folder);
}

std::vector<FontFace> helveticaCandidates() {
  const std::string folder = fontsFolder();
  if (folder.empty()) return {};
  return {{joinWindows(folder, "arial.ttf"), 0}};
}

}  // namespace sw::platform
