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

}  // namespace sw::test
