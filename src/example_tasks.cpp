#include "example_tasks.h"

#include "messages.h"
#include "platform/fs.h"

namespace sw {

Error ensureConfig(std::string_view lang, const std::string& path) {
  if (platform::pathState(path) != platform::PathState::missing) return {};
  if (Error e = platform::createNewFile(path, T(lang, Msg::config))) return e;
  // Somewhere to drop the first files: the example task's source folder.
  const size_t slash = path.find_last_of("/\\");
  (void)platform::makeDirs(slash == std::string::npos ? "input" : path.substr(0, slash + 1) + "input");
  return {};
}

}  // namespace sw
