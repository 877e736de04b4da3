#include "support/temp_folder.h"

#include <atomic>
#include <chrono>
#include <system_error>

#include "support/files.h"

namespace sw::test {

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
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(fsPath(path), ec);
}

std::string TempFolder::operator/(const std::string& name) const {
#ifdef _WIN32
  return path + "\\" + name;
#else
  return path + "/" + name;
#endif
}

}  // namespace sw::test
