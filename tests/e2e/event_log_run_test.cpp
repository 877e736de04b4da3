// The event log of the real executable: every event of a pass over many
// files, failures included, across a rotation of the log during the pass.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>

#include "support/files.h"
#include "support/pdf_builder.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::eventually;
using sw::test::fsPath;
using sw::test::native;
using sw::test::readWhole;
using sw::test::writeFile;

// Only text closed by a newline counts as a line, so the tail of a log still being written is left
// out: "a\nb" gives just "a", and empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

// Lines of `log` whose second field is `kind`, without the time.
std::vector<std::string> events(const std::string& log, const std::string& kind) {
  std::vector<std::string> found;
  for (const std::string& line : linesOf(log)) {
    const size_t tab = line.find('\t');
    // The tab after the kind keeps "task" from matching a "tasks" line. In a line without a tab,
    // `tab + 1` wraps to 0 and the compare starts at its beginning, where a kind with its tab
    // cannot match.
    if (line.compare(tab + 1, kind.size() + 1, kind + "\t") == 0) found.push_back(line.substr(tab + 1));
  }
  return found;
}

std::string smallPng() {
  std::vector<unsigned char> pixels(128 * 128 * 3, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 128;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With no buffer this call only works out the size; the second call, given the same pixels and
  // settings, fills a string of that many bytes.
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
  return bytes;
}

class EventLogRun : public ::testing::Test {
 protected:
  // Only `in` is made here. `out` is left for the program to create, which StandardErrorOrNothing
  // relies on when it lists the folder. The second line of tasks.txt is malformed on purpose, to
  // give a note event.
  EventLogRun() {
    fs::create_directories(fsPath(dir + "/in"));
    writeFile(at("tasks.txt"), "photos | in | out | x | 0.5\nnot a task\n");
  }

  // Starts sealwick in `dir` with SEALWICK_LOG set to `log` (removed when
  // empty); its standard output and error go to files beside `dir`.
  // With `pauseMs`, the pause between passes is that short.
  void start(const std::string& log, const char* pauseMs = nullptr) {
    // The old program has to go first: the assignment below would build the new one before
    // dropping the old, and both would run in the same folder for a moment.
    program.reset();
    const sw::test::Launch launch{
        .args = {SEALWICK_EXE},
        .workDir = dir,
        .outputFile = stdoutPath(),
        .errorFile = stderrPath(),
        .env = {{"SEALWICK_LOG", log.empty() ? std::nullopt : std::optional(log)},
                {"LANG", std::nullopt},
                {"SEALWICK_TEST_PAUSE_MS",
                 pauseMs ? std::optional<std::string>(pauseMs) : std::nullopt}}};
    program = std::make_unique<sw::test::RunningProgram>(launch);
    // A fatal failure here leaves start() only; the calling test runs on to its own checks.
    ASSERT_TRUE(program->started());
  }

  // Ends the program as a service manager would. Windows has no signal for
  // another console's program, so there it is ended outright and logs no stop.
  void terminate() {
#ifdef _WIN32
    program->stop();
#else
    program->signal(SIGTERM);
    // The program is expected to catch the signal and exit by itself with this code, 143 where
    // SIGTERM is 15.
    EXPECT_EQ(program->exitCode(10s), 128 + SIGTERM);
#endif
  }

  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::string stdoutPath() const { return root / "stdout"; }
  std::string stderrPath() const { return root / "stderr"; }

  // The order of these members matters: `dir` is built from `root`, and `program`, declared last,
  // is destroyed before the folder it works in.
  sw::test::TempFolder root;
  const std::string dir = root / "work";
  std::unique_ptr<sw::test::RunningProgram> program;
};

#ifdef _WIN32
const bool kLogsItsStop = false;
#else
const bool kLogsItsStop = true;
#endif

TEST_F(EventLogRun, EveryEventOfAPassSurvivesARotation) {
  const std::string png = smallPng();
  std::set<std::string> good, broken;
  for (int i = 0; i < 300; ++i) {
    // Numbers from 1000 to 1299 all have four digits, so the set's text order is also the order of
    // insertion and `rbegin()` is the name just added. Counting from 0 would break this: "p10"
    // sorts before "p9". The broken names, 100 to 139, keep the same rule.
    good.insert(native("in/p" + std::to_string(1000 + i) + ".png"));
    writeFile(at(*good.rbegin()), png);
  }
  for (int i = 0; i < 40; ++i) {
    broken.insert(native("in/b" + std::to_string(100 + i) + ".png"));
    writeFile(at(*broken.rbegin()), "\x89PNG broken");
  }
  // Files of a kind that is not marked: they get no mark event and show up only as "skipped 10" in
  // the pass line.
  for (int i = 0; i < 10; ++i) writeFile(at("in/n" + std::to_string(i) + ".txt"), "n");

  start("events.log");
  const std::string log = at("events.log");
  // Rotate while the pass is under way, the process held still meanwhile.
  ASSERT_TRUE(eventually([&] { return events(readWhole(log), "mark").size() >= 30; }, 20s, 1ms));
  program->suspend();
  fs::rename(fsPath(log), fsPath(at("events.log.1")));
  program->resume();
  // `log` is the old name, which the rename left free, so this wait ends only once the program has
  // begun a new file there and written its pass event to it.
  ASSERT_TRUE(eventually([&] { return !events(readWhole(log), "pass").empty(); }));
  terminate();

  const std::string first = readWhole(at("events.log.1")), second = readWhole(log);
  const size_t before = events(first, "mark").size();
  // A whole pass gives 300 + 40 = 340 mark events, so fewer in the renamed file show that the
  // rotation fell inside the pass.
  EXPECT_LT(before, 340u) << "the pass ended before the rotation";
  EXPECT_TRUE(linesOf(first)[0].ends_with("\tstart\tsealwick " SEALWICK_VERSION "\t" + dir));
  EXPECT_EQ(events(first, "tasks"), std::vector<std::string>{"tasks\ttasks.txt\t1 read"});
  EXPECT_EQ(events(first, "task"),
            std::vector<std::string>{"task\ttasks.txt:1\tphotos\tin\tout\tx\t0.5"});
  EXPECT_EQ(events(first, "note"),
            std::vector<std::string>{
                "note\ttasks.txt:2\tignored: fewer than 5 fields separated by |"});

  std::set<std::string> ok, failed;
  // Both files are read as one text, so an event counts on whichever side of the rotation it was
  // written.
  for (const std::string& line : events(first + second, "mark")) {
    std::vector<std::string> f;
    // Splits at each tab and keeps empty fields. At the last field `t` is npos, so `substr` takes
    // the rest of the line, and the break comes before `t + 1` could wrap to 0.
    for (size_t s = 0, t;; s = t + 1) {
      t = line.find('\t', s);
      f.push_back(line.substr(s, t - s));
      if (t == std::string::npos) break;
    }
    ASSERT_GE(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "photos");
    if (f[3] == "ok") {
      EXPECT_EQ(f.size(), 5u) << line;
      EXPECT_TRUE(ok.insert(f[2]).second) << "twice: " << line;
      // Dropping the three characters of "in/" leaves the bare name: in/p1000.png must give
      // out/p1000.png.
      EXPECT_EQ(f[4], native("out/") + f[2].substr(3));
    } else {
      ASSERT_EQ(f.size(), 6u) << line;
      EXPECT_EQ(f[3], "failed");
      EXPECT_TRUE(failed.insert(f[2]).second) << "twice: " << line;
      EXPECT_EQ(f[4], "unsupported") << line;  // the kind, before the text
      EXPECT_FALSE(f[5].empty());
    }
  }
  // Together with the "twice" checks above, equal sets mean that each file has exactly one event:
  // none lost in the rotation, none repeated.
  EXPECT_EQ(ok, good);
  EXPECT_EQ(failed, broken);
  const std::vector<std::string> pass = events(second, "pass");
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_TRUE(pass[0].starts_with("pass\tmarked 300\tfailed 40\tskipped 10\t")) << pass[0];
  if (kLogsItsStop) {
    EXPECT_TRUE(linesOf(second).back().ends_with("\tstop\tSIGTERM"));
  }
}

TEST_F(EventLogRun, StandardErrorOrNothing) {
  writeFile(at("in/a.png"), smallPng());
  // Unset: the console as always, and no file written but the output.
  start("");
  ASSERT_TRUE(eventually([&] { return fs::exists(fsPath(at("in/a.png.marked"))); }));
  terminate();
  std::set<std::string> files;
  // The walk starts at `root`, not `dir`, so a stray file beside the working folder would fail the
  // test too. `generic_string` gives forward slashes on Windows as well.
  for (const auto& e : fs::recursive_directory_iterator(fsPath(root.path))) {
    files.insert(fs::relative(e.path(), fsPath(root.path)).generic_string());
  }
  EXPECT_EQ(files, (std::set<std::string>{"stdout", "stderr", "work", "work/tasks.txt", "work/in",
                                          "work/in/a.png.marked", "work/out", "work/out/a.png"}));
  // The malformed task line was read in this run too, so this also shows that its note does not
  // reach standard error when no log is set.
  EXPECT_EQ(readWhole(stderrPath()), "");

  // "-": one line per event on standard error; standard output unchanged.
  writeFile(at("in/b.png"), smallPng());
  start("-");
  ASSERT_TRUE(eventually([&] { return !events(readWhole(stderrPath()), "pass").empty(); }));
  terminate();
  const std::string err = readWhole(stderrPath());
  // in/a.png.marked is still there from the first run; a single mark event shows that a done file
  // is not taken up again.
  EXPECT_EQ(events(err, "mark"), std::vector<std::string>{"mark\tphotos\t" + native("in/b.png") +
                                                          "\tok\t" + native("out/b.png")});
  if (kLogsItsStop) {
    EXPECT_TRUE(linesOf(err).back().ends_with("\tstop\tSIGTERM"));
  }
  // Event fields are separated by tabs, so a standard output without one holds no event line.
  EXPECT_EQ(readWhole(stdoutPath()).find('\t'), std::string::npos);
}

TEST_F(EventLogRun, AFailureIsLoggedOnceUntilTheFileChanges) {
  writeFile(at("in/broken.png"), "\x89PNG broken");
  // Bytes before the header: the reader repairs that, and says so.
  writeFile(at("in/late.pdf"), "junk\n" + sw::test::buildPdf(sw::test::twoPages()).bytes);
  start("events.log", "50");
  const std::string log = at("events.log");
  // Counts every mark event, successes included: the first two are the failed picture and the
  // marked PDF, and the third is the picture's second failure.
  const auto failures = [&] { return events(readWhole(log), "mark").size(); };
  ASSERT_TRUE(eventually([&] { return failures() == 2; }));
  std::this_thread::sleep_for(1s);  // some twenty passes more
  EXPECT_EQ(failures(), 2u);
  writeFile(at("in/broken.png"), "\x89PNG broken again");
  ASSERT_TRUE(eventually([&] { return failures() == 3; }));
  std::this_thread::sleep_for(500ms);
  terminate();

  const std::string png = native("in/broken.png"), pdf = native("in/late.pdf");
  const std::vector<std::string> marks = events(readWhole(log), "mark");
  ASSERT_EQ(marks.size(), 3u);
  // The checks by index need broken.png to be handled before late.pdf within the pass.
  EXPECT_TRUE(marks[0].starts_with("mark\tphotos\t" + png + "\tfailed\tunsupported\t")) << marks[0];
  EXPECT_EQ(marks[1], "mark\tphotos\t" + pdf + "\tok\t" + native("out/late.pdf"));
  EXPECT_TRUE(marks[2].starts_with("mark\tphotos\t" + png + "\tfailed\tunsupported\t")) << marks[2];
  const std::vector<std::string> notes = events(readWhole(log), "note");
  // The 5 bytes are "junk" and its newline, put before the PDF above.
  EXPECT_NE(std::find(notes.begin(), notes.end(),
                      "note\t" + pdf + "\trepaired: 5 bytes before the header"),
            notes.end());
  const std::vector<std::string> passes = events(readWhole(log), "pass");
  // Some twenty passes ran, yet only two logged a line: the first, and the one that met the
  // changed picture. "waiting 1" is that picture, still in the folder after failing.
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_TRUE(passes[0].starts_with("pass\tmarked 1\tfailed 1\tskipped 0\twaiting 1\t")) << passes[0];
  EXPECT_TRUE(passes[1].starts_with("pass\tmarked 0\tfailed 1\tskipped 0\twaiting 1\t")) << passes[1];
}

#ifndef _WIN32
TEST_F(EventLogRun, AStopInThePauseEndsItAtOnce) {
  writeFile(at("in/a.png"), smallPng());
  start("events.log");  // the pause of ten seconds
  const std::string log = at("events.log");
  ASSERT_TRUE(eventually([&] { return !events(readWhole(log), "pass").empty(); }));
  std::this_thread::sleep_for(200ms);  // into the pause
  const auto asked = std::chrono::steady_clock::now();
  program->signal(SIGTERM);
  // The wait of 2 s is longer than the 1 s allowed below but far shorter than the pause, so an
  // exit in time means that the pause was cut short.
  EXPECT_EQ(program->exitCode(2s), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  EXPECT_TRUE(linesOf(readWhole(log)).back().ends_with("\tstop\tSIGTERM"));
}
#endif

TEST_F(EventLogRun, AnUnwritableLogIsSaidOnce) {
  writeFile(at("in/a.png"), smallPng());
  writeFile(at("in/b.png"), "broken");
  const std::string log = at("no-such-folder/events.log");
  start(log);
  // Each of the two files, and the pass after them, tried to log.
  ASSERT_TRUE(eventually([&] { return readWhole(stdoutPath()).find("Failed [b.png]") != std::string::npos; }));
  terminate();
  // The whole of standard error is compared, so a second copy of the message, from any later
  // event, would fail the test.
  EXPECT_EQ(readWhole(stderrPath()), "sealwick: event log: open " + log + ": " +
                                         sw::test::notFoundText(true) +
                                         "; marking goes on without it\n");
  // The file that can be marked still gets its output, so the failing log did not stop the work.
  EXPECT_TRUE(fs::exists(fsPath(at("out/a.png"))));
}

}  // namespace
