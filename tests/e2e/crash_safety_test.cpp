// The real program stopped the hard ways: SIGKILL at each system call of one
// pass (strace's fault injection), then a restart and one more pass; a
// stopping signal in the middle of a large write; and, from a trace of one
// pass, the order in which outputs reach the disk.
//
// SEALWICK_KILL_POINTS=N kills at N calls of each kind, spread over the pass
// (default 2, so the suite stays quick); 0 kills at every one of them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "pdf/writer.h"
#include "support/files.h"
#include "support/pdf_builder.h"
#include "support/pictures.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::eventually;
using sw::test::readWhole;
using sw::test::writeFile;

// The calls that change files, or come just before one that does.
const char* const kCalls[] = {"openat", "read",  "write",  "fsync",  "close",
                              "rename", "renameat2", "unlink", "mkdir", "newfstatat"};

bool haveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Runs `argv` in `dir` as the leader of a new process group, output dropped.
pid_t spawn(const fs::path& dir, std::vector<std::string> argv) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return pid;
}

// The wait status once `pid` ends within `limit`, else nothing.
std::optional<int> waitEnd(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, limit, 2ms)) return std::nullopt;
  return status;
}

void killGroup(pid_t pid) {
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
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
// and pictures in each, and a name dropped again after an earlier one was done.
struct Scene {
  struct Source {
    std::string folder, name, content;
    std::string earlier;  // content of an earlier done file of the same name
  };
  fs::path dir;
  std::vector<Source> sources;

  explicit Scene(const fs::path& where) : dir(where) {
    const std::string pdf = samplePdf(), png = samplePng(), jpeg = sampleJpeg();
    sources = {{"in", "a.pdf", pdf, ""},   {"in", "b.png", png, ""},  {"in", "c.jpg", jpeg, ""},
               {"in", "d.pdf", pdf, "earlier d"}, {"same", "e.pdf", pdf, ""},
               {"same", "f.png", png, ""}, {"same", "g.jpg", jpeg, ""}};
    fs::remove_all(dir);
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "same");
    writeFile(dir / "tasks.txt",
               "Normal | in | out | CONFIDENTIAL | 0.3\nInPlace | same | same | CONFIDENTIAL | 0.3\n");
    for (const Source& s : sources) {
      writeFile(dir / s.folder / s.name, s.content);
      if (!s.earlier.empty()) writeFile(dir / s.folder / (s.name + ".marked"), s.earlier);
    }
  }

  bool allDone() const {
    for (const Source& s : sources) {
      if (fs::exists(dir / s.folder / s.name)) return false;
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
  pid_t pid = spawn(dir, wrapper);
  bool done = eventually([&] { return scene.allDone(); }, 20s, 5ms);
  killGroup(pid);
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

TEST_F(CrashSafety, EachOutputIsOnDiskBeforeItsRenamesAndBeforeItsSourceIsDone) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  Scene scene(root / "work");
  const std::string log = (root / "trace").string();
  ASSERT_TRUE(runOnePass(scene.dir, scene,
                         {"strace", "-f", "-qq", "-y", "-o", log, "-e",
                          "trace=fsync,rename,renameat2,unlink"}));
  // Replays the trace: an output must be flushed before its rename, and its
  // folder flushed after it and before any source becomes done.
  std::set<std::string> flushed, unsyncedFolders;
  int outputs = 0, doneSteps = 0;
  std::ifstream in(log);
  const std::regex fsync(R"re(fsync\(\d+<([^>]*)>\)\s+= 0)re");
  const std::regex rename(R"re(rename(?:at2)?\((?:AT_FDCWD[^,]*, )?"([^"]*)", (?:AT_FDCWD[^,]*, )?"([^"]*)".*\)\s+= 0)re");
  const std::regex unlink(R"re(unlink\("([^"]*)"\)\s+= 0)re");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, fsync)) {
      flushed.insert(m[1]);
      unsyncedFolders.erase(fs::relative(m[1].str(), scene.dir).string());
    } else if (std::regex_search(line, m, rename)) {
      const std::string from = m[1], to = m[2];
      if (from.ends_with(".tmp")) {
        ++outputs;
        EXPECT_TRUE(flushed.count((scene.dir / from).string())) << "renamed unflushed: " << line;
        unsyncedFolders.insert(fs::path(to).parent_path().string());
      } else {
        ++doneSteps;
        EXPECT_TRUE(unsyncedFolders.empty()) << "source done before its output's folder: " << line;
      }
    } else if (std::regex_search(line, m, unlink) && !m[1].str().ends_with(".tmp")) {
      ++doneSteps;
      EXPECT_TRUE(unsyncedFolders.empty()) << "source removed before its output's folder: " << line;
    }
  }
  EXPECT_EQ(outputs, 7);
  EXPECT_EQ(doneSteps, 7);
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
    pid_t pid = spawn(dir, {SEALWICK_EXE});
    const fs::path tmp = dir / "out" / "big.pdf.tmp";
    std::error_code ec;
    ASSERT_TRUE(eventually([&] { return fs::file_size(tmp, ec) > 0 && !ec; }, 30s, 5ms))
        << "no output was being written";
    kill(pid, sig);
    std::optional<int> status = waitEnd(pid, 10s);
    if (!status) killGroup(pid);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 128 + sig);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_FALSE(fs::exists(dir / "out" / "big.pdf"));
    EXPECT_EQ(fs::file_size(dir / "in" / "big.pdf"), pdf.size());
  }
}

TEST_F(CrashSafety, AKillAtAnyCallLosesNoFileAndStampsNoneTwice) {
  if (!haveStrace()) GTEST_SKIP() << "strace is not installed";
  const char* setting = std::getenv("SEALWICK_KILL_POINTS");
  const int perCall = setting ? std::atoi(setting) : 2;

  // What a clean pass writes, and how many calls of each kind one thread
  // makes in it at most (strace counts calls per thread).
  Scene clean(root / "clean");
  const std::string log = (root / "count").string();
  std::string traced = "trace=";
  for (const char* call : kCalls) traced += std::string(call) + ",";
  traced.pop_back();
  ASSERT_TRUE(runOnePass(clean.dir, clean, {"strace", "-f", "-qq", "-o", log, "-e", traced}));
  std::map<std::string, std::map<std::string, int>> perThread;
  std::ifstream in(log);
  const std::regex call(R"re(^(\d+) +([a-z0-9_]+)\()re");
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (std::regex_search(line, m, call)) ++perThread[m[2]][m[1]];
  }

  int points = 0, losses = 0, broken = 0, twice = 0, strayTemps = 0, duplicates = 0;
  for (const char* name : kCalls) {
    int most = 0;
    for (const auto& [thread, count] : perThread[name]) most = std::max(most, count);
    const int tries = perCall <= 0 ? most : std::min(most, perCall);
    for (int i = 1; i <= tries; ++i) {
      const int n = perCall <= 0 ? i : (most * i + tries - 1) / (tries + 1) + 1;  // spread out
      SCOPED_TRACE(std::string(name) + " #" + std::to_string(n));
      ++points;
      Scene scene(root / "work");
      pid_t pid = spawn(scene.dir, {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=" + std::string(name) + ":signal=SIGKILL:when=" +
                                        std::to_string(n),
                                    SEALWICK_EXE});
      // A count past what this run reaches ends the run after its pass.
      (void)waitEnd(pid, 3s);
      killGroup(pid);
      ASSERT_TRUE(runOnePass(scene.dir, scene)) << "a source is still pending after a clean pass";

      for (const auto& e : fs::recursive_directory_iterator(scene.dir)) {
        if (e.path().extension() == ".tmp") ++strayTemps, ADD_FAILURE() << "left: " << e.path();
      }
      for (const Scene::Source& s : scene.sources) {
        std::vector<std::string> done = scene.doneContents(s);
        const fs::path want = clean.dir / (s.folder == "in" ? "out" : s.folder) /
                              (s.folder == "in" ? s.name : s.name + ".marked");
        const std::string reference = readWhole(want);
        if (s.folder == "in") {  // the done files hold the originals
          std::multiset<std::string> expected{s.content};
          if (!s.earlier.empty()) expected.insert(s.earlier);
          if (std::multiset<std::string>(done.begin(), done.end()) != expected) {
            ++losses, ADD_FAILURE() << s.name << ": " << done.size() << " done files";
          }
          const std::string output = readWhole(scene.dir / "out" / s.name);
          if (!sameOutput(s.name, output, reference)) ++broken, ADD_FAILURE() << "output " << s.name;
        } else {  // in place the done files hold the stamped content
          if (done.empty()) ++losses, ADD_FAILURE() << s.name << " lost";
          if (done.size() > 1) ++duplicates;  // killed between the output's rename and the removal
          for (const std::string& content : done) {
            if (!sameOutput(s.name, content, reference)) ++twice, ADD_FAILURE() << "stamp of " << s.name;
          }
        }
      }
    }
  }
  std::printf("kill points %d: losses %d, broken outputs %d, stamped twice %d, temporary files left %d, "
              "in-place sources done twice %d\n",
              points, losses, broken, twice, strayTemps, duplicates);
  EXPECT_GT(points, 0);
}

}  // namespace
