#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "support/files.h"

namespace sw::test {
namespace {

// Removes what it can and leaves the rest. MinGW's std::filesystem::remove_all
// never returns when a file below is still open in this process (on Windows
// its name stays until it is closed), as a test that leaves the event log open
// does; this walk ends whatever it meets.
void removeTree(const std::filesystem::path& path, int depth) {
  std::error_code ec;
  if (depth < 64 &&
      std::filesystem::symlink_status(path, ec).type() == std::filesystem::file_type::directory) {
    for (std::filesystem::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
      removeTree(it->path(), depth + 1);
  }
  std::filesystem::remove(path, ec);
}

}  // namespace

// A name no other test process picks: the clock and a counter, retried on a clash.
TempFolder::TempFolder() {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path candidate =
        base / ("sealwick-" + std::to_string(ticks) + "-" + std::to_string(counter++));
    std::error_code ec;
    if (std::filesystem::create_directory(candidate, ec) && !ec) {
      const std::u8string text = candidate.u8string();
      path.assign(text.begin(), text.end());
    }
  }
}

TempFolder::~TempFolder() {
  if (!path.empty()) removeTree(fsPath(path), 0);
}

std::string TempFolder::operator/(const std::string& name) const {
#ifdef _WIN32
  return path + "\\" + name;
#else
  return path + "/" + name;
#endif
}

}  // namespace sw::test
