#include "platform/path.h"

namespace sw::platform {

std::string joinPosix(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return std::string(dir) + "/" + std::string(name);
}

std::string joinWindows(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  return std::string(dir) + "\\" + std::string(name);
}

}  // namespace sw::platform
