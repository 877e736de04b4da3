/*
 * Asks Win32 for wide text, sizing each buffer by a first call, and hands it back narrowed; a
 * failed lookup comes out as empty text.
 */
#include "platform/env.h"
#include "platform/wide_windows.h"

namespace sw::platform {

// Windows looks variables up without regard to case, so "Lang" serves as "LANG".
std::string getEnv(const char* name) {
  const std::wstring wideName = widen(name);
  DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  for (int attempt = 0; size > 0 && attempt < 3; ++attempt) {
    std::wstring value(size, L'\0');
    const DWORD n = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    // Success returns the length without the terminator, a short buffer the size with it: for
    // "zh", 3 first, then 2.
    if (n < size) {
      value.resize(n);
      return narrow(value);
    }
    size = n;  // it grew meanwhile
  }
  return {};
}

std::string languageSetting() {
  std::string lang = getEnv("LANG");
  if (lang.empty() && PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE) lang = "zh";
  return lang;
}

// A negative value cast to DWORD would become a huge wait, and -1 would be INFINITE.
void sleepMilliseconds(long ms) { Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }

std::string currentDirectory() {
  const DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring wide(n, L'\0');
  const DWORD got = GetCurrentDirectoryW(n, wide.data());
  if (got == 0 || got >= n) return {};
  wide.resize(got);
  return narrow(wide);
}

}  // namespace sw::platform
