// The system calls under StagedFile, one set per system (fs_posix.cpp,
// fs_windows.cpp). A file is held in an int: a POSIX descriptor or a Windows
// kernel handle, which fits in 32 bits; -1 holds nothing. Errors name `path`,
// the output's final name, as the caller does.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sw::platform::staged {

constexpr int kNoFile = -1;

// Creates `tempPath` exclusively without following links, locks it against
// every other process and gives it `mark` (see FileMark) where the file
// system keeps marks; fails when the name is taken (the caller tries
// another) or the file cannot be created.
Result<int> createLocked(const std::string& tempPath, const std::string& path,
                         std::string_view mark);
Error writeAll(int file, std::string_view bytes, const std::string& path);
// Forces the file's data to disk.
Error flushToDisk(int file, const std::string& path);
// Moves the written file to its final name. POSIX renames it while it is
// still open and locked, then closes it; Windows closes it first, as an open
// file cannot be renamed there.
Error closeAndRename(int file, const std::string& tempPath, const std::string& path, bool replace);
// Closes and removes the temporary name, quietly: it is cleanup after a failure.
void discard(int file, const std::string& tempPath);
enum class Sweep { removed, live, foreign };
// Removes `tempPath` when it bears `mark` and no live process holds it.
// `foreign` for a file without the mark, which may be a user's and is left
// alone; `live` for one that is held or could not be removed.
Sweep removeIfUnheld(const std::string& tempPath, std::string_view mark);

}  // namespace sw::platform::staged
