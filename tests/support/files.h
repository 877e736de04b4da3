// Reading and writing whole files in tests, UTF-8 paths on every system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sw::test {

// The UTF-8 `path` as std::filesystem sees it (on Windows a plain
// std::string would be read in the ANSI code page).
std::filesystem::path fsPath(const std::string& path);

// The file's bytes; empty when it cannot be read.
std::string readWhole(const std::string& path);

// Creates or truncates the file with `bytes`.
void writeFile(const std::string& path, std::string_view bytes);

}  // namespace sw::test
