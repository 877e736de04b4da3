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

}  // namespace sw::platform
