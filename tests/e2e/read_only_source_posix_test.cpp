// The real program meets a source folder where it can rename nothing (a
// read-only mount, or for a user who is not root, a folder without write
// permission): the task is said once to be unable to run, no file of it is
// stamped meanwhile, and once the folder takes renames again its files are
// marked.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/read_only_posix.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::eventually;
using sw::test::readWhole;
using sw::test::writeFile;

// Lines of `log` with "note" or "mark" as their event, without the time.
std::vector<std::string> notesAndMarks(const std::string& log) {
  std::vector<std::string> found;
  for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    const std::string event = line.substr(line.find('\t') + 1);
    if (event.starts_with("note\t") || event.starts_with("mark\t")) found.push_back(event);
  }
  return found;
}

TEST(ReadOnlySource, IsSaidOnceAndNothingIsStampedUntilItTakesRenames) {
  sw::test::TempFolder dir;
  const std::string in = dir / "in", out = dir / "out";
  fs::create_directories(in);
  fs::create_directories(out);
  writeFile(dir / "tasks.txt", "Scans | in | out | x | 0.5\n");
  writeFile(in + "/a.png", sw::test::zeroPng(64, 64, PNG_COLOR_TYPE_RGB));
  sw::test::ReadOnlyFolder readOnly(in);
  if (!readOnly.made()) GTEST_SKIP() << "no read-only folder can be made here";

  // Every file made in the destination shows: a stamping writes its
  // temporary there first.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
  const auto createdInOut = [&] {
    char events[4096];
    size_t count = 0;
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        ++count;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  };

  const sw::test::Launch launch{.args = {SEALWICK_EXE},
                                .workDir = dir.path,
                                .outputFile = dir / "console.txt",
                                .errorFile = dir / "stderr.txt",
                                .closedOutput = false,
                                .env = {{"SEALWICK_LOG", "events.log"},
                                        {"SEALWICK_TEST_PAUSE_MS", "50"},
                                        {"LANG", std::nullopt}}};
  sw::test::RunningProgram bot(launch);
  ASSERT_TRUE(bot.started());
  const std::string log = dir / "events.log";
  const std::string problem = "note\tScans\tcannot run: files cannot be renamed in in (";
  ASSERT_TRUE(eventually([&] { return readWhole(log).find(problem) != std::string::npos; }));
  createdInOut();  // the first stamping, which found it
  std::this_thread::sleep_for(1s);  // some twenty passes more
  EXPECT_EQ(createdInOut(), 0u) << "stamped again while the folder refuses renames";
  std::vector<std::string> lines = notesAndMarks(readWhole(log));
  ASSERT_EQ(lines.size(), 1u) << lines.back();
  EXPECT_TRUE(lines[0].starts_with(problem)) << lines[0];
  EXPECT_NE(readWhole(dir / "console.txt").find("Task [Scans] cannot run: files cannot be renamed in in ("),
            std::string::npos);
  EXPECT_EQ(sw::test::namesIn(in), std::vector<std::string>{"a.png"});

  readOnly.end();
  ASSERT_TRUE(eventually([&] { return fs::exists(in + "/a.png.marked"); }));
  ASSERT_TRUE(eventually([&] { return notesAndMarks(readWhole(log)).size() == 2; }));
  lines = notesAndMarks(readWhole(log));
  EXPECT_EQ(lines[1], "mark\tScans\tin/a.png\tok\tout/a.png");
  EXPECT_TRUE(fs::exists(out + "/a.png"));
  ::close(watch);
}

}  // namespace
