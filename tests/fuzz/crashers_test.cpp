// Every input that once crashed or hung a fuzz target, replayed through the
// target's own body: crashers/<target>/<file>. Each must now simply return.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "targets.h"

namespace sw::fuzz {
namespace {

namespace fs = std::filesystem;

// Builds the parameter list while the suite is being registered. A missing root gives an empty
// list, hence no tests. The iteration order of a directory is unspecified, so the list is sorted
// to run the tests in the same order everywhere.
std::vector<fs::path> crashers() {
  std::vector<fs::path> files;
  const fs::path root = fs::path(SEALWICK_TEST_DATA) / "crashers";
  if (!fs::is_directory(root)) return files;
  for (const auto& folder : fs::directory_iterator(root)) {
    // Entries directly under the root must be folders: iterating over a plain file throws.
    for (const auto& file : fs::directory_iterator(folder.path())) files.push_back(file.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Crasher : public ::testing::TestWithParam<fs::path> {};

TEST_P(Crasher, ReplaysWithoutFault) {
  const fs::path& file = GetParam();
  std::ifstream in(file, std::ios::binary);
  const std::string input{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // A file that cannot be opened sets failbit without eofbit and fails here, instead of being
  // replayed as an empty input.
  ASSERT_TRUE(in.good() || in.eof()) << file;
  EXPECT_TRUE(replay(file.parent_path().filename().string(), input))
      << "no fuzz target named after the folder of " << file;
}

std::string testName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.parent_path().filename().string() + "_" + info.param.stem().string();
  // GoogleTest accepts only letters, digits and underscores here and needs unique names: x/a-1.bin
  // becomes x_a_1, and would clash with x/a_1.bin.
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Fuzz, Crasher, ::testing::ValuesIn(crashers()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Crasher);  // none recorded yet

}  // namespace
}  // namespace sw::fuzz
