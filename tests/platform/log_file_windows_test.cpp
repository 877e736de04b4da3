// The Windows event log rotates itself by size: sealwick.log, then
// sealwick.1.log (the newest of the older ones) to sealwick.5.log.
#include "platform/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

namespace sw::platform {
namespace {

namespace fs = std::filesystem;

TEST(LogFile, RotatesAt10MegabytesKeepingFiveOlderFiles) {
  test::TempFolder dir;
  const std::string log = dir / "sealwick.log";
  ASSERT_FALSE(openLogFile(log));
  // Lines of 1 MiB numbered by their first byte: ten fill a file.
  const auto line = [](int n) {
    return std::string((1 << 20) - 1, static_cast<char>('A' + n % 26)) + "\n";
  };
  for (int n = 0; n < 65; ++n) ASSERT_FALSE(appendLogLine(line(n))) << n;
  std::vector<std::string> want = {"sealwick.1.log", "sealwick.2.log", "sealwick.3.log",
                                   "sealwick.4.log", "sealwick.5.log", "sealwick.log"};
  EXPECT_EQ(test::namesIn(dir.path), want);
  // Each older file holds ten whole lines, the newest first; the log the rest.
  for (int older = 1; older <= 5; ++older) {
    const std::string bytes = test::readWhole(dir / ("sealwick." + std::to_string(older) + ".log"));
    ASSERT_EQ(bytes.size(), 10u << 20) << older;
    const int first = 65 - 5 - 10 * older;  // lines 10..19 in sealwick.5.log, ...
    EXPECT_EQ(bytes.front(), line(first).front()) << older;
    EXPECT_EQ(bytes.back(), '\n');
  }
  EXPECT_EQ(test::readWhole(log), line(60) + line(61) + line(62) + line(63) + line(64));
  // A name without an extension takes the number at its end.
  ASSERT_FALSE(openLogFile(dir / "events"));
  for (int n = 0; n < 11; ++n) ASSERT_FALSE(appendLogLine(line(n)));
  EXPECT_TRUE(fs::exists(test::fsPath(dir / "events.1")));
}

}  // namespace
}  // namespace sw::platform
