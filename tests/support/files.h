// Reading and writing whole files in tests, UTF-8 paths on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sw::test {

// The UTF-8 `path` as std::filesystem sees it (on Windows a plain
// std::string would be read in the ANSI code page).
std::filesystem::path fsPath(const std::string& path);

// `path` with each "/" made the system's separator, as paths joined by the
// program come out.
std::string native(std::string path);

// The file's bytes; empty when it cannot be read.
std::string readWhole(const std::string& path);

// Creates or truncates the file with `bytes`.
void writeFile(const std::string& path, std::string_view bytes);

// The system's text for a name that is not there: a missing file, or with
// `missingFolder` a path through a folder that is not there.
std::string notFoundText(bool missingFolder = false);

// The names in `folder`, UTF-8, in byte order.
std::vector<std::string> namesIn(const std::string& folder);

// The marks the program gives its own temporary files and claims, by which a
// later pass tells them from users' files named alike.
inline constexpr std::string_view kTempMark = "sealwick temporary";
std::string claimMark(bool inPlace, std::string_view original, std::string_view done);

// Gives the file at `path` `mark`, as a crashed run leaves its own files;
// false where the file system keeps no marks.
bool leaveMarked(const std::string& path, std::string_view mark);

}  // namespace sw::test
