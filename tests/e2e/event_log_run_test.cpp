// The event log of the real executable: every event of a pass over many
// files, failures included, across a rotation of the log during the pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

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
    if (line.compare(tab + 1, kind.size() + 1, kind + "\t") == 0) found.push_back(line.substr(tab + 1));
  }
  return found;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s,
                std::chrono::milliseconds step = 20ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

std::string smallPng() {
  std::vector<unsigned char> pixels(128 * 128 * 3, 200);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = image.height = 128;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
  std::string bytes(size, '\0');
  EXPECT_TRUE(png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr));
  return bytes;
}

class EventLogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/sealwick-log-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = fs::path(name) / "work";
    fs::create_directories(dir / "in");
    writeAll(dir / "tasks.txt", "photos | in | out | x | 0.5\nnot a task\n");
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir.parent_path());
  }

  // Starts sealwick in `dir` with SEALWICK_LOG set to `log` (unset when
  // empty); its standard output and error go to files beside `dir`.
  void start(const std::string& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("SEALWICK_LOG=") && !v.starts_with("LANG=")) env.emplace_back(v);
    }
    if (!log.empty()) env.push_back("SEALWICK_LOG=" + log);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = SEALWICK_EXE;
    char* argv[] = {exe.data(), nullptr};
    const std::string out = stdoutPath(), err = stderrPath();
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
      execve(exe.c_str(), argv, envp.data());
      _exit(127);
    }
  }

  void terminate() {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }

  std::string stdoutPath() const { return (dir.parent_path() / "stdout").string(); }
  std::string stderrPath() const { return (dir.parent_path() / "stderr").string(); }

  fs::path dir;
  pid_t pid = -1;
};

TEST_F(EventLogRun, EveryEventOfAPassSurvivesARotation) {
  const std::string png = smallPng();
  std::set<std::string> good, broken;
  for (int i = 0; i < 300; ++i) {
    good.insert("in/p" + std::to_string(1000 + i) + ".png");
    writeAll(dir / *good.rbegin(), png);
  }
  for (int i = 0; i < 40; ++i) {
    broken.insert("in/b" + std::to_string(100 + i) + ".png");
    writeAll(dir / *broken.rbegin(), "\x89PNG broken");
  }
  for (int i = 0; i < 10; ++i) writeAll(dir / "in" / ("n" + std::to_string(i) + ".txt"), "n");

  start("events.log");
  const fs::path log = dir / "events.log";
  // Rotate while the pass is under way, the process held still meanwhile.
  ASSERT_TRUE(eventually([&] { return events(readAll(log), "mark").size() >= 30; }, 20s, 1ms));
  kill(pid, SIGSTOP);
  fs::rename(log, dir / "events.log.1");
  kill(pid, SIGCONT);
  ASSERT_TRUE(eventually([&] { return !events(readAll(log), "pass").empty(); }));
  terminate();

  const std::string first = readAll(dir / "events.log.1"), second = readAll(log);
  const size_t before = events(first, "mark").size();
  EXPECT_LT(before, 340u) << "the pass ended before the rotation";
  EXPECT_TRUE(linesOf(first)[0].ends_with("\tstart\tsealwick 1.0.1\t" + dir.string()));
  EXPECT_EQ(events(first, "tasks"), std::vector<std::string>{"tasks\ttasks.txt\t1 read"});
  EXPECT_EQ(events(first, "task"),
            std::vector<std::string>{"task\ttasks.txt:1\tphotos\tin\tout\tx\t0.5"});
  EXPECT_EQ(events(first, "note"),
            std::vector<std::string>{
                "note\ttasks.txt:2\tignored: fewer than 5 fields separated by |"});

  std::set<std::string> ok, failed;
  for (const std::string& line : events(first + second, "mark")) {
    std::vector<std::string> f;
    for (size_t s = 0, t;; s = t + 1) {
      t = line.find('\t', s);
      f.push_back(line.substr(s, t - s));
      if (t == std::string::npos) break;
    }
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_EQ(f[1], "photos");
    if (f[3] == "ok") {
      EXPECT_TRUE(ok.insert(f[2]).second) << "twice: " << line;
      EXPECT_EQ(f[4], "out/" + f[2].substr(3));
    } else {
      EXPECT_EQ(f[3], "failed");
      EXPECT_TRUE(failed.insert(f[2]).second) << "twice: " << line;
      EXPECT_FALSE(f[4].empty());
    }
  }
  EXPECT_EQ(ok, good);
  EXPECT_EQ(failed, broken);
  const std::vector<std::string> pass = events(second, "pass");
  ASSERT_EQ(pass.size(), 1u);
  EXPECT_TRUE(pass[0].starts_with("pass\tmarked 300\tfailed 40\tskipped 10\t")) << pass[0];
  EXPECT_TRUE(linesOf(second).back().ends_with("\tstop\tSIGTERM"));
}

TEST_F(EventLogRun, StandardErrorOrNothing) {
  writeAll(dir / "in" / "a.png", smallPng());
  // Unset: the console as always, and no file written but the output.
  start("");
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "in" / "a.png.marked"); }));
  terminate();
  std::set<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir.parent_path()))
    files.insert(fs::relative(e.path(), dir.parent_path()));
  EXPECT_EQ(files, (std::set<fs::path>{"stdout", "stderr", "work", "work/tasks.txt", "work/in",
                                       "work/in/a.png.marked", "work/out", "work/out/a.png"}));
  EXPECT_EQ(readAll(stderrPath()), "");

  // "-": one line per event on standard error; standard output unchanged.
  writeAll(dir / "in" / "b.png", smallPng());
  start("-");
  ASSERT_TRUE(eventually([&] { return !events(readAll(stderrPath()), "pass").empty(); }));
  terminate();
  const std::string err = readAll(stderrPath());
  EXPECT_EQ(events(err, "mark"), std::vector<std::string>{"mark\tphotos\tin/b.png\tok\tout/b.png"});
  EXPECT_TRUE(linesOf(err).back().ends_with("\tstop\tSIGTERM"));
  EXPECT_EQ(readAll(stdoutPath()).find('\t'), std::string::npos);
}

TEST_F(EventLogRun, AnUnwritableLogIsSaidOnce) {
  writeAll(dir / "in" / "a.png", smallPng());
  writeAll(dir / "in" / "b.png", "broken");
  start((dir / "no-such-folder" / "events.log").string());
  ASSERT_TRUE(eventually([&] { return fs::exists(dir / "in" / "a.png.marked"); }));
  std::this_thread::sleep_for(200ms);
  terminate();
  EXPECT_EQ(readAll(stderrPath()), "sealwick: event log: open " +
                                       (dir / "no-such-folder" / "events.log").string() +
                                       ": No such file or directory; marking goes on without it\n");
  EXPECT_TRUE(fs::exists(dir / "out" / "a.png"));
}

}  // namespace
