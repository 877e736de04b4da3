/*
 * Reads the clock and finds local time through the Win32 time calls. localTime turns Unix seconds
 * into FILETIME ticks, then into UTC and local SYSTEMTIME, and the local time back into ticks,
 * because the difference between the two tick counts is the zone's offset.
 */
#include <windows.h>

#include "platform/clock.h"

namespace sw::platform {

std::time_t currentTime() { return std::time(nullptr); }

std::optional<LocalTime> localTime(std::time_t t) {
  // 100-nanosecond ticks since 1601-01-01, the system's own calendar.
  constexpr long long kTicksPerSecond = 10'000'000;
  constexpr long long kEpochOffset = 11'644'473'600LL;  // seconds from 1601 to 1970
  // An earlier time would make the sum below negative, and the unsigned cast would wrap it.
  if (t < -kEpochOffset) return std::nullopt;
  const unsigned long long ticks = static_cast<unsigned long long>(t + kEpochOffset) * kTicksPerSecond;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc{}, local{};
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return std::nullopt;
  }
  FILETIME localFt{};
  if (!SystemTimeToFileTime(&local, &localFt)) return std::nullopt;
  const long long localTicks =
      static_cast<long long>((static_cast<unsigned long long>(localFt.dwHighDateTime) << 32) |
                             localFt.dwLowDateTime);
  // One hour east of UTC is 36,000,000,000 ticks, so 3600 seconds and an offset of 60.
  const long long offsetSeconds = (localTicks - static_cast<long long>(ticks)) / kTicksPerSecond;
  return LocalTime{local.wYear, local.wMonth,  local.wDay,
                   local.wHour, local.wMinute, local.wSecond,
                   static_cast<long>(offsetSeconds / 60)};
}

}  // namespace sw::platform
