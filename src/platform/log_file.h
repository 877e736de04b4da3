// The event log's file, one per process. Each line is appended in one write
// to a file opened in append mode, so other writers and rotation never split
// a line; when the path no longer names the open file (moved or removed by
// log rotation) it is opened afresh before the next line. "-" names standard
// error, which is never reopened.
//
// A port needs: open for appending with creation (allowing rename and delete
// of the open file), a file identity to compare with the path's (device and
// inode here), one write, and the local time with its offset from UTC.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sw::platform {

// Opens `path` for appending (bits 0644 when created), closing any earlier
// log. After a failure the path is remembered and tried again by each line.
Error openLogFile(const std::string& path);

// Appends `line`, which ends in a line feed, in one write; opens the path
// afresh first when it has been moved or removed or could not be opened.
Error appendLogLine(std::string_view line);

// For a signal handler: appends `line` to the file as it is open, with no
// reopening and no allocation.
void appendLogLineInSignal(std::string_view line);

// "2026-12-15T13:31:52.123+01:00": the local time now with its offset.
inline constexpr size_t kTimestampSize = 29;
// Fills `out` with the timestamp. With `inSignal`, uses only calls safe in a
// signal handler and the UTC offset found by the last call without it.
void localTimestamp(char (&out)[kTimestampSize], bool inSignal = false);

}  // namespace sw::platform
