// The real program stopped the hard ways: SIGKILL at each system call of one
// pass (strace's fault injection), alone or beside a second bot on the same
// folders, then a restart and one more pass; a power cut at each call of an
// in-place pass (a loop-mounted ext4 image, copied at the kill point and
// mounted); a stopping signal in the middle of a large write; and, from a
// trace of one pass, the order in which outputs reach the disk.
//
// SEALWICK_KILL_POINTS=N kills at N calls of each kind, spread over the pass
// (default 2, so the suite stays quick); 0 kills at every one of them.
// SEALWICK_CUT_POINTS=N does the same for the power cuts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <utility>

#include "marking/staged_file.h"
#include "pdf/writer.h"
#include "platform/fs.h"
#include "support/files.h"
#include "support/pdf_builder.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::eventually;
using sw::test::Launch;
using sw::test::RunningProgram;
using sw::test::readWhole;
using sw::test::writeFile;

// The calls that change files, or come just before one that does.
const char* const kCalls[] = {"openat", "read",   "write", "fsync",     "close",
                              "rename", "renameat2", "unlink", "mkdir", "newfstatat",
                              "getdents64", "flock", "fcntl", "fsetxattr"};

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// `args` run in `dir` as a process group of its own, which stop() kills
// whole, output dropped.
Launch inFolder(const fs::path& dir, std::vector<std::string> args) {
  Launch launch;
  launch.args = std::move(args);
  launch.workDir = dir.string();
  launch.outputFile = "/dev/null";
  launch.ownGroup = true;
  return launch;
}

std::string samplePdf() {
  sw::pdf::Document doc = sw::test::pagesDocument(2);
  return *sw::pdf::writeDocument(doc, {});
}

std::string samplePng() {
  sw::test::PngPicture png;
  png.width = 300;
  png.height = 50;
  png.colorType = PNG_COLOR_TYPE_RGB;
  for (uint32_t i = 0; i < png.width * png.height; ++i) png.samples.insert(png.samples.end(), {9, 99, 199});
  return sw::test::encodePng(png);
}

std::string sampleJpeg() {
  sw::test::JpegPicture jpeg;
  jpeg.width = 240;
  jpeg.height = 64;
  jpeg.pixels = sw::test::gradient(240, 64, 3);
  return sw::test::encodeJpeg(jpeg);
}

// A working folder with a task into another folder and one in place, PDFs
// and pictures in each, a name dropped again after an earlier one was done,
// and a user's own files under the names temporary files once had.
struct Scene {
  struct Source {
    std::string folder, name, content;
    std::string earlier;  // content of an earlier done file of the same name
  };
  fs::path dir;
  std::vector<Source> sources;
  std::vector<std::pair<fs::path, std::string>> userFiles;

  Scene(const fs::path& where, bool inPlaceOnly = false) : dir(where) {
    const std::string pdf = samplePdf(), png = samplePng(), jpeg = sampleJpeg();
    if (!inPlaceOnly) {
      sources = {{"in", "a.pdf", pdf, ""}, {"in", "b.png", png, ""}, {"in", "c.jpg", jpeg, ""},
                 {"in", "d.pdf", pdf, "earlier d"}};
    }
    sources.insert(sources.end(), {{"same", "e.pdf", pdf, ""}, {"same", "f.png", png, ""},
                                   {"same", "g.jpg", jpeg, ""}, {"same", "h.pdf", pdf, "earlier h"}});
    userFiles = {{"same/e.pdf.tmp", "a user's own"}};
    if (!inPlaceOnly) userFiles.push_back({"out/a.pdf.tmp", "a user's own too"});
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "same");
    fs::create_directories(dir / "out");
    writeFile(dir / "tasks.txt", std::string(inPlaceOnly ? "" : "Normal | in | out | CONFIDENTIAL | 0.3\n") +
                                     "InPlace | same | same | CONFIDENTIAL | 0.3\n");
    for (const Source& s : sources) {
      writeFile(dir / s.folder / s.name, s.content);
      if (!s.earlier.empty()) writeFile(dir / s.folder / (s.name + ".marked"), s.earlier);
    }
    for (const auto& [path, content] : userFiles) writeFile(dir / path, content);
  }

  // The same scene found elsewhere (a copy of its disk).
  Scene(const Scene& other, const fs::path& where) : Scene(other) { dir = where; }

  // No source is pending and no marking is half way: no claim and no
  // temporary file of ours is left. Each folder is judged from one listing,
  // which a rename in it cannot split: a source on its way to its claim is
  // seen under one name or the other, never under neither.
  bool allDone() const {
    for (const char* folder : {"in", "same", "out"}) {
      std::set<std::string> names;
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir / folder, ec)) {
        names.insert(e.path().filename().string());
      }
      for (const std::string& name : names) {
        if (sw::marking::isStagedTempName(name) || name.ends_with(".sealwick-claim")) return false;
      }
      for (const Source& s : sources) {
        if (s.folder == folder && names.count(s.name)) return false;
      }
    }
    return true;
  }

  // The contents of the source's done files, numbered ones included.
  std::vector<std::string> doneContents(const Source& s) const {
    std::vector<std::string> found;
    const std::regex done(std::regex_replace(s.name, std::regex("\\."), "\\.") + "(\\.[0-9]+)?\\.marked");
    for (const auto& e : fs::directory_iterator(dir / s.folder)) {
      if (std::regex_match(e.path().filename().string(), done)) found.push_back(readWhole(e.path()));
    }
    return found;
  }
};

// Runs sealwick (behind `wrapper`, if any) until every source is done.
bool runOnePass(const fs::path& dir, const Scene& scene, std::vector<std::string> wrapper = {}) {
  wrapper.push_back(SEALWICK_EXE);
  RunningProgram program(inFolder(dir, wrapper));
  bool done = eventually([&] { return scene.allDone(); }, 20s, 5ms);
  program.stop();
  return done;
}

// A stamped output as it should be: pictures byte for byte (their output is
// fixed), PDFs by size, which holds two dates of fixed length and a new
// identifier, and grows with a second stamp or shrinks when cut off.
bool sameOutput(const std::string& name, const std::string& got, const std::string& want) {
  return name.ends_with(".pdf") ? got.size() == want.size() && got.ends_with("%%EOF\n") : got == want;
}

class CrashSafety : public ::testing::Test {
 protected:
  sw::test::TempFolder folder;
  const fs::path root = folder.path;
};

// What a trace of renames, removals and flushes shows about the order in
// which a pass put its files on disk.
struct FlushOrder {
  std::vector<std::string> faults;  // each call out of order, with its reason
  std::set<std::string> unsyncedDone;  // folders whose done steps await a flush
  int outputs = 0, claims = 0, doneSteps = 0;
};

// Replays the trace: an output must be flushed before its rename, and its
// folder flushed after it and before any source becomes done.
FlushOrder replayTrace(const std::string& log, const fs::path& dir) {
  FlushOrder order;
  std::set<std::string> flushed, unsyncedFolders;
  std::ifstream in(log);
  const std::regex fsync(R"re(fsync\((\d+)<([^>]*)>(\(deleted\))?\)\s+= 0)re");
  // A temporary file made without a name keeps that in its descriptor's
  // path; the name it was given later is known from the link.
  const std::regex link(R"re(linkat\([^,]*, "/proc/self/fd/(\d+)", (?:AT_FDCWD[^,]*, )?"([^"]*)".*\)\s+= 0)re");
  std::map<std::string, std::string> linked;
  const std::regex rename(R"re(rename(?:at2)?\((?:AT_FDCWD[^,]*, )?"([^"]*)", (?:AT_FDCWD[^,]*, )?"([^"]*)".*\)\s+= 0)re");
  const std::regex unlink(R"re(unlink\("([^"]*)"\)\s+= 0)re");
  const auto fault = [&](bool bad, const char* why, const std::string& line) {
    if (bad) order.faults.push_back(std::string(why) + ": " + line);
  };
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, link)) {
      linked[m[1]] = (dir / m[2].str()).string();
    } else if (std::regex_search(line, m, fsync)) {
      const std::string path = m[3].matched ? linked[m[1]] : m[2].str();
      flushed.insert(path);
      unsyncedFolders.erase(fs::relative(path, dir).string());
      order.unsyncedDone.erase(fs::relative(path, dir).string());
    } else if (std::regex_search(line, m, rename)) {
      const std::string from = m[1], to = m[2];
      fault(!order.unsyncedDone.empty(), "a done step's folder left unflushed", line);
      if (to.ends_with(".sealwick-claim")) {
        ++order.claims;  // not done yet: a crash gives it back
      } else if (sw::marking::isStagedTempName(fs::path(from).filename().string())) {
        ++order.outputs;
        fault(!flushed.count((dir / from).string()), "renamed unflushed", line);
        unsyncedFolders.insert(fs::path(to).parent_path().string());
      } else {
        ++order.doneSteps;
        fault(!unsyncedFolders.empty(), "source done before its output's folder", line);
        order.unsyncedDone.insert(fs::path(to).parent_path().string());
      }
    } else if (std::regex_search(line, m, unlink)) {
      ++order.doneSteps;
      fault(!unsyncedFolders.empty(), "source removed before its output's folder", line);
      order.unsyncedDone.insert(fs::path(m[1].str()).parent_path().string());
    }
  }
  return order;
}

TEST_F(CrashSafety, EachOutputIsOnDiskBeforeItsRenamesAndBeforeItsSourceIsDone) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  Scene scene(root / "work");
  const std::string log = (root / "trace").string();
  // Each source claimed once and done once: its claim renamed done (to
  // another folder), or in place removed once the output has its name.
  const int outputs = 8, claims = 8, doneSteps = 8;
  {
    RunningProgram program(inFolder(scene.dir, {"strace", "-f", "-qq", "-y", "-o", log, "-e",
                                                 "trace=fsync,rename,renameat2,unlink,linkat", SEALWICK_EXE}));
    // The kill waits for the flush that follows the last done step, which
    // the sources alone cannot show.
    ASSERT_TRUE(eventually(
        [&] {
          if (!scene.allDone()) return false;
          const FlushOrder order = replayTrace(log, scene.dir);
          return order.doneSteps >= doneSteps && order.unsyncedDone.empty();
        },
        20s, 5ms));
  }
  const FlushOrder order = replayTrace(log, scene.dir);
  for (const std::string& f : order.faults) ADD_FAILURE() << f;
  EXPECT_EQ(order.outputs, outputs);
  EXPECT_EQ(order.claims, claims);
  EXPECT_EQ(order.doneSteps, doneSteps);
}

TEST_F(CrashSafety, AStoppingSignalDuringALargeWriteLeavesNoTemporaryFile) {
  // A page that shows a 50 MB picture, stored unencoded, so the output is
  // written for long enough to be caught in the middle.
  const size_t side = 7072;  // 7072 x 7072 grey samples: 50,013,184 bytes
  std::string body = "<< /Type /XObject /Subtype /Image /Width " + std::to_string(side) +
                     " /Height " + std::to_string(side) +
                     " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " +
                     std::to_string(side * side) + " >>\nstream\n" + std::string(side * side, 'x') +
                     "\nendstream";
  const std::string content = "q 600 0 0 600 0 0 cm /Im0 Do Q";
  const std::string pdf =
      sw::test::buildPdf(
          {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
           {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
           {3, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 600 600] /Contents 5 0 R "
               "/Resources << /XObject << /Im0 4 0 R >> >> >>"},
           {4, body},
           {5, "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                   "\nendstream"}})
          .bytes;
  body.clear();
  for (int sig : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(sig);
    const fs::path dir = root / "work";
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    writeFile(dir / "tasks.txt", "Big | in | out | CONFIDENTIAL | 0.3\n");
    writeFile(dir / "in" / "big.pdf", pdf);
    RunningProgram program(inFolder(dir, {SEALWICK_EXE}));
    fs::path tmp;
    std::error_code ec;
    ASSERT_TRUE(eventually(
        [&] {
          for (const auto& e : fs::directory_iterator(dir / "out", ec)) {
            if (sw::marking::isStagedTempName(e.path().filename().string())) tmp = e.path();
          }
          return !tmp.empty() && fs::file_size(tmp, ec) > 0 && !ec;
        },
        30s, 5ms))
        << "no output was being written";
    program.signal(sig);
    const std::optional<int> code = program.exitCode(10s);
    program.stop();
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 128 + sig);  // an exit, not the signal's end
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(dir / "out" / "big.pdf"));
    EXPECT_EQ(fs::file_size(dir / "in" / "big.pdf"), pdf.size());
  }
}

// What one sweep found, summed over its points.
struct Tally {
  int points = 0, losses = 0, broken = 0, twice = 0, strayTemps = 0, doneTwice = 0, userLost = 0;
};

// How many calls of each kind one thread of a clean pass over such a scene
// makes at most (strace counts calls per thread).
std::map<std::string, int> callCounts(const fs::path& root, bool inPlaceOnly) {
  Scene clean(root / "count", inPlaceOnly);
  const std::string log = (root / "count.log").string();
  std::string traced = "trace=";
  for (const char* call : kCalls) traced += std::string(call) + ",";
  traced.pop_back();
  EXPECT_TRUE(runOnePass(clean.dir, clean, {"strace", "-f", "-qq", "-o", log, "-e", traced}));
  std::map<std::string, std::map<std::string, int>> perThread;
  std::ifstream in(log);
  const std::regex call(R"re(^(\d+) +([a-z0-9_]+)\()re");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, call)) ++perThread[m[2]][m[1]];
  }
  std::map<std::string, int> most;
  for (const char* name : kCalls) {
    for (const auto& [thread, count] : perThread[name]) most[name] = std::max(most[name], count);
  }
  return most;
}

// The points of a sweep: `perCall` calls of each kind spread over the pass,
// or every one of them for 0.
std::vector<std::pair<std::string, int>> killPoints(const std::map<std::string, int>& most, int perCall) {
  std::vector<std::pair<std::string, int>> points;
  for (const auto& [name, count] : most) {
    const int tries = perCall <= 0 ? count : std::min(count, perCall);
    for (int i = 1; i <= tries; ++i) {
      points.emplace_back(name, perCall <= 0 ? i : (count * i + tries - 1) / (tries + 1) + 1);
    }
  }
  return points;
}

int settingOr(const char* name, int fallback) {
  const char* setting = std::getenv(name);
  return setting ? std::atoi(setting) : fallback;
}

// The program killed at the n-th call of one kind, beside a second bot that
// runs on (when `twoBots`) until the folders stay still.
void killAt(const Scene& scene, const std::string& call, int n, bool twoBots) {
  std::optional<RunningProgram> other;
  if (twoBots) other.emplace(inFolder(scene.dir, {SEALWICK_EXE}));
  RunningProgram traced(inFolder(scene.dir, {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                             "inject=" + call + ":signal=SIGKILL:when=" + std::to_string(n),
                                             SEALWICK_EXE}));
  // A count past what this run reaches ends the run after its pass.
  (void)traced.exitCode(3s);
  traced.stop();
  if (!other) return;
  std::string last;
  auto still = [&] {
    std::string now;
    for (const auto& e : fs::recursive_directory_iterator(scene.dir)) now += e.path().string() + "\n";
    return std::exchange(last, now) == now;
  };
  (void)eventually([&] { return still() && (std::this_thread::sleep_for(500ms), still()); }, 10s, 50ms);
  other->stop();
}

// After a clean pass everything is done once, nothing is lost or stamped
// twice, no temporary file or claim of ours is left and the user's files are
// as they were.
void checkAfterward(const Scene& scene, const Scene& clean, Tally& tally) {
  for (const auto& e : fs::recursive_directory_iterator(scene.dir)) {
    const std::string name = e.path().filename().string();
    if (sw::marking::isStagedTempName(name) || name.ends_with(".sealwick-claim")) {
      ++tally.strayTemps, ADD_FAILURE() << "left: " << e.path();
    }
  }
  for (const auto& [path, content] : scene.userFiles) {
    if (readWhole(scene.dir / path) != content) ++tally.userLost, ADD_FAILURE() << "user's " << path;
  }
  for (const Scene::Source& s : scene.sources) {
    std::vector<std::string> done = scene.doneContents(s);
    const bool inPlace = s.folder == "same";
    const fs::path want = clean.dir / (inPlace ? s.folder : "out") /
                          (inPlace ? s.name + (s.earlier.empty() ? ".marked" : ".2.marked") : s.name);
    const std::string reference = readWhole(want);
    std::multiset<std::string> expected;
    if (!s.earlier.empty()) expected.insert(s.earlier);
    if (!inPlace) {  // the done files hold the originals
      expected.insert(s.content);
      if (std::multiset<std::string>(done.begin(), done.end()) != expected) {
        ++tally.losses, ADD_FAILURE() << s.name << ": " << done.size() << " done files";
      }
      const std::string output = readWhole(scene.dir / "out" / s.name);
      if (!sameOutput(s.name, output, reference)) ++tally.broken, ADD_FAILURE() << "output " << s.name;
      continue;
    }
    // In place the done files hold the stamped content, beside the earlier one.
    std::vector<std::string> stamped;
    for (const std::string& content : done) {
      if (!expected.erase(content)) stamped.push_back(content);
    }
    if (!expected.empty() || stamped.empty()) ++tally.losses, ADD_FAILURE() << s.name << " lost";
    if (stamped.size() > 1) ++tally.doneTwice, ADD_FAILURE() << s.name << " done twice";
    for (const std::string& content : stamped) {
      if (!sameOutput(s.name, content, reference)) ++tally.twice, ADD_FAILURE() << "stamp of " << s.name;
    }
  }
}

void report(const char* what, const Tally& t) {
  std::printf("%s %d: losses %d, broken outputs %d, stamped twice %d, temporary files left %d, "
              "sources done twice %d, user files lost %d\n",
              what, t.points, t.losses, t.broken, t.twice, t.strayTemps, t.doneTwice, t.userLost);
}

TEST_F(CrashSafety, AKillAtAnyCallLosesNoFileAndStampsNoneTwice) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  Scene clean(root / "clean");
  ASSERT_TRUE(runOnePass(clean.dir, clean));
  const auto points = killPoints(callCounts(root, false), settingOr("SEALWICK_KILL_POINTS", 2));
  for (bool twoBots : {false, true}) {
    Tally tally;
    for (const auto& [call, n] : points) {
      SCOPED_TRACE(call + " #" + std::to_string(n) + (twoBots ? " beside a second bot" : ""));
      ++tally.points;
      Scene scene(root / "work");
      killAt(scene, call, n, twoBots);
      ASSERT_TRUE(runOnePass(scene.dir, scene)) << "a source is still pending after a clean pass";
      checkAfterward(scene, clean, tally);
    }
    report(twoBots ? "kill points, two bots" : "kill points, one bot", tally);
    EXPECT_GT(tally.points, 0);
  }
}

// A file system of its own in a file, mounted with a commit interval long
// enough that only what the program flushes reaches the file in time.
struct Disk {
  fs::path image, mountPoint;
  bool mounted = false;
  Disk(fs::path img, fs::path at) : image(std::move(img)), mountPoint(std::move(at)) {
    fs::create_directories(mountPoint);
  }
  bool mount(const char* options) {
    const std::string command = "mount -o loop," + std::string(options) + " '" + image.string() +
                                "' '" + mountPoint.string() + "' 2>/dev/null";
    return mounted = std::system(command.c_str()) == 0;
  }
  ~Disk() {
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
  }
};

bool canMountImages(const fs::path& root) {
  if (geteuid() != 0 || std::system("command -v mkfs.ext4 >/dev/null") != 0) return false;
  const fs::path image = root / "probe.img";
  if (std::system(("truncate -s 16M '" + image.string() + "' && mkfs.ext4 -q -F '" +
                   image.string() + "' >/dev/null 2>&1").c_str()) != 0) {
    return false;
  }
  Disk disk(image, root / "probe");
  return disk.mount("commit=600");
}

TEST_F(CrashSafety, APowerCutAtAnyCallOfAnInPlacePassLosesNothing) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  if (!canMountImages(root)) GTEST_SKIP() << "needs root, mkfs.ext4 and loop devices";
  Scene clean(root / "clean", true);
  ASSERT_TRUE(runOnePass(clean.dir, clean));
  const auto points = killPoints(callCounts(root, true), settingOr("SEALWICK_CUT_POINTS", 2));
  const fs::path pristine = root / "pristine.img";
  ASSERT_EQ(std::system(("truncate -s 32M '" + pristine.string() + "' && mkfs.ext4 -q -F '" +
                         pristine.string() + "' >/dev/null 2>&1").c_str()), 0);
  for (bool twoBots : {false, true}) {
    Tally tally;
    for (const auto& [call, n] : points) {
      SCOPED_TRACE(call + " #" + std::to_string(n) + (twoBots ? " beside a second bot" : ""));
      ++tally.points;
      fs::copy_file(pristine, root / "disk.img", fs::copy_options::overwrite_existing);
      std::optional<Scene> cut;
      {
        Disk disk(root / "disk.img", root / "mnt");
        ASSERT_TRUE(disk.mount("commit=600"));
        Scene scene(disk.mountPoint / "work", true);
        ASSERT_EQ(std::system(("sync -f '" + scene.dir.string() + "'").c_str()), 0);
        killAt(scene, call, n, twoBots);
        // The power fails: the disk holds what reached it, nothing more.
        fs::copy_file(disk.image, root / "cut.img", fs::copy_options::overwrite_existing);
        cut.emplace(scene, root / "after" / "work");
      }
      Disk after(root / "cut.img", root / "after");
      ASSERT_TRUE(after.mount("commit=5"));  // replays the journal
      ASSERT_TRUE(runOnePass(cut->dir, *cut)) << "a source is still pending after a clean pass";
      checkAfterward(*cut, clean, tally);
    }
    report(twoBots ? "power cuts in place, two bots" : "power cuts in place, one bot", tally);
    EXPECT_GT(tally.points, 0);
  }
}

}  // namespace
