// The wall clock and the local time zone.
#pragma once

#include <ctime>
#include <optional>

namespace sw::platform {

// Seconds since 1970-01-01 00:00 UTC.
std::time_t currentTime();

struct LocalTime {
  int year = 0, month = 0, day = 0;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
  long offsetMinutes = 0;  // east of UTC
};

// `t` in the system's local time zone; nothing when the system cannot convert it.
std::optional<LocalTime> localTime(std::time_t t);

}  // namespace sw::platform
