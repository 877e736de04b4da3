/*
 * Reads the system clock and splits a time into local calendar fields.
 */
#include "platform/clock.h"

namespace sw::platform {

std::time_t currentTime() { return std::time(nullptr); }

std::optional<LocalTime> localTime(std::time_t t) {
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return std::nullopt;
  // tm counts years from 1900, months from 0 and tm_gmtoff in seconds.
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                   tm.tm_min,         tm.tm_sec,     tm.tm_gmtoff / 60};
}

}  // namespace sw::platform
