// Where the benchmarks find their inputs and leave their outputs.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

// NAME in the folder named by SEALWICK_BENCH_INPUTS, else in bench/inputs/.
inline std::filesystem::path inputPath(const std::string& name) {
  const char* dir = std::getenv("SEALWICK_BENCH_INPUTS");
  return (dir ? std::filesystem::path(dir) : std::filesystem::path(__FILE__).parent_path() / "inputs") /
         name;
}

// A scratch file for NAME's output in the temporary folder.
inline std::filesystem::path outputPath(const std::string& name) {
  return std::filesystem::temp_directory_path() / ("sealwick-bench-" + name);
}

// The file's bytes; empty when it cannot be read.
inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return in.good() ? s.str() : std::string();
}

// Marking renames its source to its done name; the next round needs it back
// under its own name (a rename, microseconds against the milliseconds of a
// marking).
inline void restoreSource(const std::string& src) {
  std::filesystem::rename(src + ".marked", src);
}

}  // namespace bench
