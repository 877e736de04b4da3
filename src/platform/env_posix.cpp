/*
 * Answers from the C and C++ standard libraries, turning an unset variable or a failed directory
 * lookup into empty text rather than a null pointer or filesystem exception.
 */
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/env.h"

namespace sw::platform {

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string languageSetting() { return getEnv("LANG"); }

void sleepMilliseconds(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string currentDirectory() {
  std::error_code error;
  return std::filesystem::current_path(error).string();
}

}  // namespace sw::platform
