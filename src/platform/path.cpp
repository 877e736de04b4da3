#include "platform/path.h"

#include <vector>

namespace sw::platform {
namespace {

bool isPosixSeparator(char c) { return c == '/'; }
bool isWindowsSeparator(char c) { return c == '\\' || c == '/'; }

// Cleans a path that has no volume prefix: runs of separators become one,
// "." elements go, ".." removes the element before it (a rooted path cannot
// climb above its root; a relative one keeps its leading ".."), and no
// separator trails. `colonGuard` stops a relative result from starting with an
// element that reads as a drive ("a/../c:x" gives ".\c:x", not "c:x").
std::string cleanElements(std::string_view path, bool (*isSeparator)(char), char separator,
                          bool colonGuard) {
  const bool rooted = !path.empty() && isSeparator(path[0]);
  std::vector<std::string_view> elements;
  size_t firstOffset = 0;  // where the first kept element began in `path`
  size_t leadingUp = 0;    // ".." elements that nothing could remove
  for (size_t i = 0; i < path.size();) {
    if (isSeparator(path[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < path.size() && !isSeparator(path[end])) ++end;
    std::string_view element = path.substr(i, end - i);
    if (element == "..") {
      if (elements.size() > leadingUp) {
        elements.pop_back();
      } else if (!rooted) {
        if (elements.empty()) firstOffset = i;
        elements.push_back(element);
        ++leadingUp;
      }
    } else if (element != ".") {
      if (elements.empty()) firstOffset = i;
      elements.push_back(element);
    }
    i = end;
  }

  std::string out;
  if (rooted) {
    out.push_back(separator);
  } else if (colonGuard && !elements.empty() && firstOffset != 0 &&
             elements.front().find(':') != std::string_view::npos) {
    out.append({'.', separator});
  }
  for (size_t k = 0; k < elements.size(); ++k) {
    if (k > 0) out.push_back(separator);
    out.append(elements[k]);
  }
  if (out.empty()) return ".";
  return out;
}

// Length of a leading "C:" drive or "\\host\share" prefix, else 0. The
// device prefixes "\\?\C:" and "\\.\C:" read as host "?" or "." with the
// drive as share, so that their drive stays whole.
size_t volumeLength(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z'))) {
    return 2;
  }
  const bool device = path.size() >= 4 && path[2] == '.' && isWindowsSeparator(path[3]);
  if (path.size() < 5 || !isWindowsSeparator(path[0]) || !isWindowsSeparator(path[1]) ||
      isWindowsSeparator(path[2]) || (path[2] == '.' && !device)) {
    return 0;
  }
  size_t n = 3;
  while (n < path.size() && !isWindowsSeparator(path[n])) ++n;  // host
  if (n + 1 >= path.size()) return 0;
  ++n;
  if (isWindowsSeparator(path[n]) || path[n] == '.') return 0;
  while (n < path.size() && !isWindowsSeparator(path[n])) ++n;  // share
  return n;
}

std::string cleanWindows(std::string_view path) {
  const size_t volume = volumeLength(path);
  std::string prefix(path.substr(0, volume));
  for (char& c : prefix) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = path.substr(volume);
  if (rest.empty()) {
    // A share alone stays as it is; a drive alone means its current folder.
    return volume > 2 ? prefix : prefix + ".";
  }
  return prefix + cleanElements(rest, isWindowsSeparator, '\\', volume == 0);
}

}  // namespace

std::string joinPosix(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!dir.empty() && !name.empty()) joined.push_back('/');
  joined.append(name);
  return joined.empty() ? joined : cleanElements(joined, isPosixSeparator, '/', false);
}

std::string joinWindows(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!dir.empty()) {
    if (isWindowsSeparator(dir.back())) {
      // No leading separators from the name, so no "\\" share prefix appears
      // out of two plain parts.
      while (!name.empty() && isWindowsSeparator(name.front())) name.remove_prefix(1);
    } else if (dir.back() != ':') {  // "D:" takes the name directly: D:name
      joined.push_back('\\');
    }
  }
  joined.append(name);
  return joined.empty() ? joined : cleanWindows(joined);
}

}  // namespace sw::platform
