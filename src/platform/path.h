// Joining a folder and an entry name, cleaned lexically with no look at the disk.
#pragma once

#include <string>
#include <string_view>

namespace sw::platform {

// POSIX rules: "/" separator; runs of "/" become one, "." elements dropped,
// ".." removes the element before it, no trailing "/". An empty folder gives
// the name alone.
std::string joinPosix(std::string_view dir, std::string_view name);

// Windows rules: "\" separator (a "/" counts as one too), drive ("D:") and
// share ("\\host\share") prefixes kept; otherwise cleaned as above.
std::string joinWindows(std::string_view dir, std::string_view name);

// The rules of the platform this program is built for.
inline std::string joinPath(std::string_view dir, std::string_view name) {
#ifdef _WIN32
  return joinWindows(dir, name);
#else
  return joinPosix(dir, name);
#endif
}

// The last element of `path`: after the last separator of the platform
// ("/"; on Windows "\" too), the whole path when it has none.
inline std::string_view lastElement(std::string_view path) {
#ifdef _WIN32
  const size_t separator = path.find_last_of("/\\");
#else
  const size_t separator = path.rfind('/');
#endif
  return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

}  // namespace sw::platform
