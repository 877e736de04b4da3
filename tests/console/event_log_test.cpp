/*
 * Checks the event log from its single lines up to whole passes over files. The first tests take
 * the pieces alone: how fields are joined and cleaned, and how the local time is written. The
 * fixture tests then work in a temporary folder, turning a task list into events and sending
 * marks, failures and summaries to a real file. Since each logged line starts with the time it was
 * written, withoutTimes checks and strips those stamps before the rest is compared as plain text.
 * The file is moved or removed while the log is in use, because lines written afterwards must turn
 * up under the original name.
 */
#include "event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>

#include "platform/log_file.h"
#include "support/env.h"
#include "support/files.h"
#include "support/temp_folder.h"

namespace sw {
namespace {

namespace fs = std::filesystem;
using test::fsPath;
using test::readWhole;
// UTF-8 for U+FFFD, the replacement character expected wherever a control character or an invalid
// byte stood.
const std::string fffd = "\xEF\xBF\xBD";

// The log's lines without their time, after checking that each has one.
std::string withoutTimes(const std::string& log) {
  // Milliseconds, a numeric offset and the closing tab are all required. The object is static so
  // that the pattern is compiled once and not on each call.
  static const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d\t)");
  std::string rest;
  for (size_t start = 0; start < log.size();) {
    const size_t end = log.find('\n', start);
    const std::string line = log.substr(start, end - start + 1);
    std::smatch m;
    // match_continuous ties the match to the start of the line, so a stamp further along does not
    // count.
    EXPECT_TRUE(std::regex_search(line, m, time, std::regex_constants::match_continuous)) << line;
    // Without a match the length is 0 and the line stays whole, so the caller's comparison shows
    // it too.
    rest += line.substr(static_cast<size_t>(m.length()));
    start = end + 1;
  }
  return rest;
}

TEST(EventLog, FieldsAreTabSeparatedAndShowable) {
  const std::pair<std::string, std::string> cases[] = {
      {eventFields({"mark", "Scans", "in/a.pdf", "ok", "out/a.pdf"}),
       "mark\tScans\tin/a.pdf\tok\tout/a.pdf\n"},
      {eventFields({"mark", "", "in/x", "failed", ""}), "mark\t\tin/x\tfailed\t\n"},
      // A name can add neither a field nor a line, nor steer a terminal.
      {eventFields({"a\tb", "c\nd\re", "\x1B[31m"}),
       "a" + fffd + "b\tc" + fffd + "d" + fffd + "e\t" + fffd + "[31m\n"},
      // The log is UTF-8 whatever the names hold.
      {eventFields({"\xFF\xC3", "水 100% %s"}), fffd + fffd + "\t水 100% %s\n"},
  };
  for (const auto& [joined, line] : cases) EXPECT_EQ(joined, line);
}

// Time zones from TZ are the C library's; Windows takes its own settings.
#ifndef _WIN32
TEST(EventLog, LocalTimeWithItsOffset) {
  const char* saved = std::getenv("TZ");
  // The value is copied because the setenv calls below may invalidate the pointer that getenv
  // returned.
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  // A TZ string counts hours west of UTC, so its sign is the reverse of the written offset:
  // XST-5:30 is +05:30.
  for (const auto& [zone, offset] : {std::pair{"XST-5:30", "+05:30"}, {"YST+3", "-03:00"},
                                     {"UTC0", "+00:00"}}) {
    setenv("TZ", zone, 1);
    // localtime_r need not look at TZ itself, so the new zone has to be loaded here first.
    tzset();
    char stamp[platform::kTimestampSize];
    const time_t now = time(nullptr);
    platform::localTimestamp(stamp);
    char inSignal[platform::kTimestampSize];
    platform::localTimestamp(inSignal, true);
    const std::string text(stamp, sizeof stamp);
    // The date and time take 19 characters and the milliseconds 4, so the offset starts at 23. The
    // string was built from the whole array, so this also fixes the stamp's size at 29 with no
    // terminator counted.
    EXPECT_EQ(text.substr(23), offset) << zone;
    EXPECT_EQ(std::string(inSignal, sizeof inSignal).substr(23), offset) << zone;
    // The date and time agree with the C library's, to the second.
    char expected[2][32];
    // The clock may pass into the next second between time() and the stamp, so both now and now +
    // 1 are accepted.
    for (int i = 0; i < 2; ++i) {
      const time_t t = now + i;
      struct tm local {};
      localtime_r(&t, &local);
      strftime(expected[i], sizeof expected[i], "%Y-%m-%dT%H:%M:%S", &local);
    }
    EXPECT_TRUE(text.substr(0, 19) == expected[0] || text.substr(0, 19) == expected[1]) << text;
    EXPECT_EQ(text[19], '.');
  }
  // TZ belongs to the whole process; the later tests need the earlier zone back, and loaded.
  test::setEnv("TZ", before);
  tzset();
}
#endif

class LogFolder : public ::testing::Test {
 protected:
  void write(const std::string& file, const std::string& bytes) { test::writeFile(dir / file, bytes); }
  test::TempFolder dir;
};

TEST_F(LogFolder, TaskListWithLineNumbersAndReasons) {
  write("tasks.txt",
        "# Name | SrcDir | DestDir | Text | Opacity\r\n"
        "\n"
        "Scans | in | out | CONFIDENTIAL | 0.5\r\n"
        "short | in | out | x\n"
        "odd | a\tb | out | t | abc\n"
        "last | in2 | out2 | y | 1e999");
  const std::string path = dir / "tasks.txt";
  const TaskList list = readTaskList(path);
  EXPECT_EQ(list.tasks.size(), 3u);
  EXPECT_EQ(taskListEvents(list, "tasks.txt"),
            "tasks\ttasks.txt\t3 read\n"
            "task\ttasks.txt:3\tScans\tin\tout\tCONFIDENTIAL\t0.5\n"
            "note\ttasks.txt:4\tignored: fewer than 5 fields separated by |\n"
            "note\ttasks.txt:5\topacity \"abc\" does not read as a number; 0.3 used\n"
            "task\ttasks.txt:5\todd\ta" + fffd + "b\tout\tt\t0.3\n"
            "note\ttasks.txt:6\topacity \"1e999\" does not read as a number; 0.3 used\n"
            "task\ttasks.txt:6\tlast\tin2\tout2\ty\t0.3\n");
  // parseTasks reads the same tasks.
  EXPECT_EQ(parseTasks(path).size(), 3u);

  // The second line is one byte over the limit. The third would be a good task, but reading has
  // stopped by then, hence 1 read.
  write("tasks.txt", "a|b|c|d|1\n" + std::string(kMaxTaskLine + 1, 'x') + "\na|b|c|d|1\n");
  EXPECT_EQ(taskListEvents(readTaskList(path), "tasks.txt"),
            "tasks\ttasks.txt\t1 read\n"
            "task\ttasks.txt:1\ta\tb\tc\td\t1\n"
            "note\ttasks.txt:2\tignored with every line after it: longer than 65535 bytes\n");

  // A missing list still gives the count line, and its note names the file without a line number.
  fs::remove(fsPath(path));
  EXPECT_EQ(taskListEvents(readTaskList(path), "tasks.txt"),
            "tasks\ttasks.txt\t0 read\n"
            "note\ttasks.txt\topen " + path + ": " + test::notFoundText() + "\n");
}

TEST_F(LogFolder, EventsReachTheFileAcrossRotation) {
  const std::string log = dir / "events.log";
  EventLog events;
  events.open(log);
  const Task task{"Scans", "in", "out", "x", 0.3};
  events.beginPass();
  events.entry(task, "in/a.pdf", "out/a.pdf", {}, true, {"claim removed"});
  fs::rename(fsPath(log), fsPath(dir / "events.log.1"));  // as log rotation does
  // A failed file's notes tell of nothing that happened: they are not logged.
  events.entry(task, "in/b.png", "out/b.png", Error::damaged("png: broken"), true, {"claim removed"});
  // The false makes this a skipped file: it gets no line of its own and shows up only in the
  // summary's count.
  events.entry(task, "in/c.txt", "out/c.txt", {}, false);
#ifdef _WIN32
  // Removing a file open elsewhere may leave its name until it is closed
  // (older Windows, wine), so only the rename is tried here.
  const std::string failure = "mark\tScans\tin/b.png\tfailed\tdamaged\tpng: broken\n";
#else
  fs::remove(log);  // and removed outright
  const std::string failure;  // went with the removed file
#endif
  events.entry(task, "in/d.jpg", "out/d.jpg", {}, true);
  // Expected in the summary: a.pdf and d.jpg marked, b.png failed, c.txt skipped, and the 4 passed
  // here as waiting.
  events.endPass(4);

  const std::u8string here = fs::current_path().u8string();
  EXPECT_EQ(withoutTimes(readWhole(dir / "events.log.1")),
            "start\tsealwick " SEALWICK_VERSION "\t" + std::string(here.begin(), here.end()) +
                "\nmark\tScans\tin/a.pdf\tok\tout/a.pdf\nnote\tin/a.pdf\tclaim removed\n");
  const std::string rest = withoutTimes(readWhole(log));
  EXPECT_TRUE(rest.starts_with(failure)) << rest;
  // The duration differs from run to run, so only its form is checked, with three decimals.
  EXPECT_TRUE(std::regex_match(rest.substr(failure.size()),
                               std::regex("mark\tScans\tin/d.jpg\tok\tout/d.jpg\n"
                                          "pass\tmarked 2\tfailed 1\tskipped 1\twaiting 4\t"
                                          "\\d+\\.\\d{3} s\n")))
      << rest;
  // The new pass has to count from zero; with the two marks of the last one it would write a
  // summary.
  events.beginPass();
  events.endPass();  // nothing marked or failed: no summary
  EXPECT_EQ(withoutTimes(readWhole(log)), rest);
}

TEST_F(LogFolder, AnUnwritableLogIsSaidOnceAndNeverStopsMarking) {
  const std::string log = dir / "later/events.log";
  // The capture spans both the open and the first entry, so the exact comparison below fails if
  // the second attempt complains again.
  testing::internal::CaptureStderr();
  EventLog events;
  events.open(log);
  events.entry({}, "in/a.pdf", "out/a.pdf", {}, true);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, "sealwick: event log: open " + log + ": " + test::notFoundText(true) +
                      "; marking goes on without it\n");
  // Once the folder is there, the next line opens the log.
  fs::create_directory(fsPath(dir / "later"));
  events.entry({}, "in/b.pdf", "out/b.pdf", {}, true);
  // The line for a.pdf is lost, not kept for later. The task has no name, which leaves an empty
  // field between two tabs.
  EXPECT_EQ(withoutTimes(readWhole(log)), "mark\t\tin/b.pdf\tok\tout/b.pdf\n");
}

}  // namespace
}  // namespace sw
