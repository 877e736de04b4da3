// A staged output is open, then committed or discarded, and only once.
#include "marking/staged_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_folder.h"

namespace sw::marking {
namespace {

using test::namesIn;
using test::readWhole;

// After a commit, and after a failed one, nothing more is written or
// renamed: a second commit once renamed a fresh, empty temporary over the
// output.
TEST(StagedFile, TakesNoWriteOrCommitOnceCommittedOrDiscarded) {
  test::TempFolder dir;
  const std::string out = dir / "out.pdf";
  {
    StagedFile staged(out, out);
    ASSERT_FALSE(staged.write("whole"));
    ASSERT_FALSE(staged.commit());
    EXPECT_EQ(staged.commit().text(), "commit " + out + ": the output was committed already");
    EXPECT_EQ(staged.write("more").text(), "write " + out + ": the output was committed already");
  }
  EXPECT_EQ(readWhole(out), "whole");

  // A commit that may not replace the output fails and discards the file.
  const std::string kept = dir / "kept.pdf";
  test::writeFile(kept, "a user's");
  StagedFile staged(kept, kept, StagedFile::Final::keepExisting);
  ASSERT_FALSE(staged.write("stamped"));
  const Error refused = staged.commit();
  EXPECT_TRUE(refused) << "committed over an existing file";
  EXPECT_TRUE(staged.tempPath().empty());
  for (const Error& e : {staged.commit(), staged.write("again")}) {
    EXPECT_EQ(e.kind(), ErrorKind::internal);
    EXPECT_TRUE(e.text().ends_with(kept + ": the output was discarded")) << e.text();
  }
  EXPECT_EQ(readWhole(kept), "a user's");
  EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"kept.pdf", "out.pdf"}));
}

}  // namespace
}  // namespace sw::marking
