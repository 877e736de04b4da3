// The staged output on Windows, where an open file cannot be renamed and a
// file open for writing cannot be removed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "marking/staged_file.h"
#include "platform/fs.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace sw::marking {
namespace {

using platform::PathState;
using platform::pathState;
using test::TempFolder;

TEST(StagedFileWindows, NeverLeavesItsTemporaryName) {
  TempFolder dir;
  const std::string out = dir / "out.pdf";
  test::writeFile(out, "old");
  std::string tmp;
  {
    StagedFile staged(out, out);
    ASSERT_FALSE(staged.write("half"));
    tmp = staged.tempPath();
    EXPECT_EQ(pathState(tmp), PathState::exists);
    (void)removeStaleTemp(tmp);  // open for writing: another bot's sweep leaves it
    EXPECT_EQ(pathState(tmp), PathState::exists);
  }  // dropped: the temporary file goes, the old output stays
  EXPECT_EQ(pathState(tmp), PathState::missing);
  EXPECT_EQ(test::readWhole(out), "old");

  StagedFile staged(out, out);
  ASSERT_FALSE(staged.write(std::string(200000, 'z')));
  ASSERT_FALSE(staged.commit());
  EXPECT_EQ(test::readWhole(out), std::string(200000, 'z'));
  EXPECT_EQ(test::namesIn(dir.path), std::vector<std::string>{"out.pdf"});
}

}  // namespace
}  // namespace sw::marking
