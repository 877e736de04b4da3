/*
 * Converts text between UTF-8 and UTF-16, prepares paths for the wide file API and turns system
 * error codes into text. Both converters call the API twice, first to measure and then to fill a
 * string of that size. widePath starts from widen, and systemMessage brings the system's UTF-16
 * message back through narrow.
 */
#include "platform/wide_windows.h"

#include <climits>

namespace sw::platform {

std::wstring widen(std::string_view text) {
  // The API takes the length as an int and fails on a length of 0, so empty text and text past
  // INT_MAX both give an empty result.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int n = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), n, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), n, out.data(), size);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int n = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), n, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), n, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring widePath(const std::string& path) {
  std::wstring wide = widen(path);
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  // Folders are limited to 248 characters without the prefix, files to 260.
  constexpr size_t kClassicLimit = 240;
  if (wide.size() < kClassicLimit || wide.starts_with(LR"(\\?\)")) return wide;
  // Without a buffer the call returns the size including the terminating null; the second call
  // returns the length without it. A result of `size` or more therefore means the path did not
  // fit, and the plain path is returned.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return wide;
  std::wstring full(size, L'\0');
  const DWORD written = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  if (written == 0 || written >= size) return wide;
  full.resize(written);
  // A network path "\\server\share\a" becomes "\\?\UNC\server\share\a"; substr(2) drops its own
  // two backslashes.
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

std::string systemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<wchar_t*>(&buffer),
      0, nullptr);
  std::string text = n > 0 ? narrow(std::wstring_view(buffer, n)) : std::string();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                           text.back() == '.')) {
    text.pop_back();
  }
  return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace sw::platform
