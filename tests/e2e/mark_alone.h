// Runs the real program on one folder until it logs its first mark event,
// and reads the peak memory of the children waited for: the memory tests'
// way of marking one file alone.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/wait.h"

namespace sw::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
inline constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
inline constexpr bool kSanitized = false;
#endif

// The peak resident memory of the largest child waited for so far, in KiB.
inline long childPeakKiB() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// Runs the program in `dir` (which holds its tasks.txt) until its log shows a
// mark event, stops it and gives that event's line.
inline std::string firstMarkEvent(const std::string& dir, std::chrono::seconds patience) {
  using namespace std::chrono_literals;
  const std::string log = dir + "/log";
  RunningProgram program({.args = {SEALWICK_EXE},
                          .workDir = dir,
                          .outputFile = dir + "/stdout",
                          .errorFile = dir + "/stderr",
                          .closedOutput = false,
                          .env = {{"SEALWICK_LOG", log}, {"LANG", std::nullopt}}});
  EXPECT_TRUE(program.started());
  std::string line;
  EXPECT_TRUE(eventually([&] {
    const std::string text = std::filesystem::exists(log) ? readWhole(log) : "";
    const size_t at = text.find("\tmark\t");
    if (at == std::string::npos || text.find('\n', at) == std::string::npos) return false;
    line = text.substr(at + 1, text.find('\n', at) - at - 1);
    return true;
  }, patience, 100ms));
  program.signal(SIGTERM);
  EXPECT_TRUE(program.exitCode(30s).has_value());
  return line;
}

}  // namespace sw::test
