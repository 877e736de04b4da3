// Writes and renames that fail under a marking, made to fail for real: a
// file-size limit (RLIMIT_FSIZE; the program ignores SIGXFSZ, so the write
// fails with EFBIG) and names taken by what the rename may not replace.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "marking/done_step.h"
#include "marking/staged_file.h"
#include "platform/path.h"
#include "platform/signals.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace sw::marking {
namespace {

namespace fs = std::filesystem;
using platform::joinPath;
using test::namesIn;
using test::readWhole;

// Files this process writes end at `bytes` while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  rlimit old_{};
  bool active_ = false;
};

constexpr rlim_t kLimit = 4096;

enum class Fault {
  writePastLimit,   // a write beyond the 64 KiB buffer fails at once
  commitPastLimit,  // the buffered tail fails when commit writes it out
  renameRefused,    // the final name is taken by what may not be replaced
};

// Whatever fails, at whichever step of either route: the source keeps its
// name and content, an existing output stays as it was, no temporary or
// claim is left, and the next pass marks the source.
TEST(FailingWrite, LeavesTheSourcePendingAndTheOutputAsItWas) {
  platform::installSignalHandlers();  // SIGXFSZ ignored, as in the program
  struct Case {
    const char* what;
    Fault fault;
    size_t outputBytes;
  };
  const Case cases[] = {{"a write past the file-size limit", Fault::writePastLimit, 100000},
                        {"the tail past the file-size limit", Fault::commitPastLimit, 8000},
                        {"the rename refused", Fault::renameRefused, 100}};
  for (const Case& c : cases) {
    for (const bool inPlace : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (inPlace ? ", in place" : ", to another folder"));
      test::TempFolder dir;
      fs::create_directory(dir / "in");
      fs::create_directory(dir / "out");
      const std::string src = joinPath(dir / "in", "a.pdf");
      const std::string dest = inPlace ? "" : joinPath(dir / "out", "a.pdf");
      const std::string done = src + ".marked";
      test::writeFile(src, "original");
      if (!inPlace && c.fault == Fault::renameRefused) {
        fs::create_directories(dest + "/taken");  // a folder is never replaced by a file
      } else if (!inPlace) {
        test::writeFile(dest, "old output");
      }
      Error e;
      {
        FileSizeLimit limit(c.fault == Fault::renameRefused ? RLIM_INFINITY : kLimit);
        ASSERT_TRUE(limit.active());
        e = markThrough(src, dest, UINT64_MAX, [&](std::string, StagedFile& out) {
          // In place the done name was free when chosen; a user's file takes it.
          if (inPlace && c.fault == Fault::renameRefused) test::writeFile(done, "a user's");
          return out.write(std::string(c.outputBytes, 's'));
        });
      }
      ASSERT_TRUE(e) << "marked despite the fault";
      EXPECT_FALSE(e.isBusy()) << e.text();
      EXPECT_EQ(readWhole(src), "original");
      const bool userDone = inPlace && c.fault == Fault::renameRefused;
      const std::vector<std::string> inNames =
          userDone ? std::vector<std::string>{"a.pdf", "a.pdf.marked"} : std::vector<std::string>{"a.pdf"};
      EXPECT_EQ(namesIn(dir / "in"), inNames);
      if (userDone) {
        EXPECT_EQ(readWhole(done), "a user's");
      }
      if (!inPlace && c.fault == Fault::renameRefused) {
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"a.pdf"});
        EXPECT_EQ(namesIn(dest), std::vector<std::string>{"taken"});
        fs::remove_all(dest);
      } else if (!inPlace) {
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{"a.pdf"});
        EXPECT_EQ(readWhole(dest), "old output");
      }
      if (userDone) fs::remove(done);
      // The fault gone, the next pass marks it.
      ASSERT_FALSE(markThrough(src, dest, UINT64_MAX, [&](std::string, StagedFile& out) {
        return out.write(std::string(c.outputBytes, 's'));
      }));
      EXPECT_EQ(readWhole(inPlace ? done : dest), std::string(c.outputBytes, 's'));
    }
  }
}

// Two outputs written at once are both removed when a signal stops the
// process: each has a registration of its own.
TEST(FailingWrite, AStopRemovesEveryLiveTemporary) {
  test::TempFolder dir;
  const pid_t pid = fork();
  if (pid == 0) {
    platform::installSignalHandlers();
    StagedFile first(dir / "a.pdf", dir / "a.pdf");
    StagedFile second(dir / "b.pdf", dir / "b.pdf");
    if (first.write("a") || second.write("b")) _exit(2);
    if (namesIn(dir.path).size() != 2) _exit(3);
    raise(SIGTERM);
    _exit(4);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(namesIn(dir.path), std::vector<std::string>{});
}

}  // namespace
}  // namespace sw::marking
