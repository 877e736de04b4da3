// The system calls under StagedFile, one set per system (fs_posix.cpp,
// fs_windows.cpp). A file is held in an int: a POSIX descriptor or a Windows
// kernel handle, which fits in 32 bits; -1 holds nothing. Errors name `path`,
// the output's final name, as the caller does.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace sw::platform::staged {

constexpr int kNoFile = -1;

// Removes whatever entry has the name `tempPath` (a link itself, never its
// target), then creates it exclusively without following links.
Result<int> createExclusive(const std::string& tempPath, const std::string& path);
Error writeAll(int file, std::string_view bytes, const std::string& path);
// Forces the file's data to disk.
Error flushToDisk(int file, const std::string& path);
Error close(int file, const std::string& path);
// Removes the temporary name, quietly: it is cleanup after a failure.
void remove(const std::string& tempPath);

}  // namespace sw::platform::staged
