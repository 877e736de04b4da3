// The real executable in a temporary working folder, with its standard output
// in a file. Each test waits for what it can observe (files, output) under a
// deadline and stops the process by its id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kAddress = SEALWICK_PUBLISHER_ADDRESS;
const std::string kBlankLine = "\r[Status] " + std::string(60, ' ');

std::string readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class Sealwick : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/sealwick-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    dir = name;
  }

  void TearDown() override {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    fs::remove_all(dir);
    if (!stdoutPath.empty()) fs::remove(stdoutPath);
  }

  // Starts sealwick in `dir` with LANG set to `langValue` (unset when none)
  // and standard output going to `stdoutFd`, or to a fresh file beside the
  // working folder when -1.
  void start(std::optional<std::string> langValue = std::nullopt, int stdoutFd = -1) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).starts_with("LANG=")) continue;
      env.emplace_back(*e);
    }
    if (langValue) env.push_back("LANG=" + *langValue);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = SEALWICK_EXE;
    char* argv[] = {exe.data(), nullptr};
    const std::string out = dir.string() + ".stdout";
    stdoutPath = out;
    fs::remove(out);  // no output of an earlier run may count

    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int fd = stdoutFd >= 0 ? stdoutFd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0 || chdir(dir.c_str()) != 0) _exit(126);
      execve(exe.c_str(), argv, envp.data());
      _exit(127);
    }
  }

  std::string output() const { return readAll(stdoutPath); }

  // Waits until the output holds `text` followed by at least `moreLines`
  // further status lines, so that whatever came before is settled.
  bool waitForOutput(const std::string& text, int moreLines = 0) const {
    return eventually([&] {
      const std::string out = output();
      size_t at = out.find(text);
      if (at == std::string::npos) return false;
      int lines = 0;
      for (size_t p = at + 1; (p = out.find('\r', p)) != std::string::npos; ++p) ++lines;
      return lines >= moreLines;
    });
  }

  // Sends `sig` and returns the wait status, or nothing when it did not end.
  std::optional<int> stop(int sig) {
    kill(pid, sig);
    int status = 0;
    if (!eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 5s)) return std::nullopt;
    pid = -1;
    return status;
  }

  bool alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }

  fs::path dir;
  std::string stdoutPath;
  pid_t pid = -1;
};

TEST_F(Sealwick, FirstStartInEnglish) {
  start();
  ASSERT_TRUE(waitForOutput(kBlankLine));
  ASSERT_TRUE(eventually([&] { return fs::is_directory(dir / "output"); }));
  EXPECT_EQ(readAll(dir / "tasks.txt"),
            "# Name | SrcDir | DestDir | Text | Opacity\n"
            "Copyright | ./input | ./output | " +
                kAddress + " | 0.3\n");
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(dir / "tasks.txt").permissions() & fs::perms::all),
            0644 & ~mask);
  EXPECT_FALSE(fs::exists(dir / "input"));
  // The banner, then nothing but whole blank status lines (no events yet).
  const std::string banner = "sealwick v1.0.1 | Automated Watermarking Bot | " + kAddress + "\n";
  const std::string out = output();
  ASSERT_TRUE(out.starts_with(banner)) << out;
  const size_t lines = (out.size() - banner.size()) / kBlankLine.size();
  std::string expected = banner;
  for (size_t i = 0; i < lines; ++i) expected += kBlankLine;
  EXPECT_EQ(out.substr(0, expected.size()), expected);
}

TEST_F(Sealwick, FirstStartInChinese) {
  start("zh_CN.UTF-8");
  ASSERT_TRUE(waitForOutput(kBlankLine));
  EXPECT_EQ(readAll(dir / "tasks.txt"),
            "# 任务名 | 监控目录 | 目标目录 | 水印文字 | 不透明度(0.1-1.0)\n"
            "版权保护 | ./input | ./output | " +
                kAddress + " | 0.3\n");
  EXPECT_TRUE(output().starts_with("sealwick v1.0.1 | 自动化数字水印机器人 | " + kAddress + "\n"));
}

TEST_F(Sealwick, OtherFilesAreAnnouncedAndLeftUntouched) {
  // Odd names, a link to a folder (handled like a file) and a folder named
  // like a PDF (skipped without a word), which sorts last.
  writeAll(dir / "tasks.txt", "watch | in | out | x | 0.5\n");
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "elsewhere");
  const std::vector<std::string> files = {
      "10.txt",       "9.txt",      "B.ini",           "desktop.ini",
      "noext",        "%s%v%d.txt", "esc\x1B[31m.txt", std::string(250, 'L') + ".tif",
      "\xFD\xFE.webp"};
  for (const auto& name : files) writeAll(dir / "in" / name, "content of " + name);
  fs::create_directory_symlink(dir / "elsewhere", dir / "in" / "\xFE-link");
  fs::create_directory(dir / "in" / "\xFF.pdf");

  start();
  ASSERT_TRUE(
      waitForOutput("\r[Status] Success [\xFE-link]: Saved to \xFE-link" + std::string(27, ' '), 2))
      << output();
  EXPECT_EQ(output().find("\xFF.pdf"), std::string::npos);
  for (const auto& name : files)
    EXPECT_EQ(readAll(dir / "in" / name), "content of " + name) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "in"), {}),
            static_cast<long>(files.size() + 2));
  EXPECT_TRUE(fs::is_symlink(dir / "in" / "\xFE-link"));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_TRUE(alive());
}

TEST_F(Sealwick, ByteOrderMarkedTaskListKeepsItsComment) {
  // Read with the mark, the header line would be a task writing to "DestDir".
  writeAll(dir / "tasks.txt",
           "\xEF\xBB\xBF# Name | SrcDir | DestDir | Text | Opacity\nt | in | out | x | 0.3\n");
  start();
  ASSERT_TRUE(eventually([&] { return fs::is_directory(dir / "out"); }));
  EXPECT_FALSE(fs::exists(dir / "DestDir"));
}

TEST_F(Sealwick, BrokenTaskListsKeepTheCycleGoing) {
  std::string garbage;
  for (int i = 0; i < 100000; ++i)
    garbage.push_back(static_cast<char>((i * 7919 + 13) % 256 == '\n' ? 0 : (i * 7919 + 13) % 256));
  writeAll(dir / "tasks.txt", std::string("\x01\xFF|in|out|\x80|nan\n") + garbage +
                                  "\nlate | in2 | late-out | x | 1\n");
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "in2");
  writeAll(dir / "in" / "f.txt", "f");
  writeAll(dir / "in2" / "g.txt", "g");
  start();
  ASSERT_TRUE(waitForOutput("Success [f.txt]", 2)) << output();
  EXPECT_EQ(output().find("g.txt"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "late-out"));
  EXPECT_TRUE(alive());
}

TEST_F(Sealwick, AFolderNamedTasksTxtIsLeftAlone) {
  fs::create_directory(dir / "tasks.txt");
  start();
  ASSERT_TRUE(waitForOutput(kBlankLine + kBlankLine));
  EXPECT_TRUE(fs::is_directory(dir / "tasks.txt"));
  EXPECT_FALSE(fs::exists(dir / "output"));
  EXPECT_TRUE(alive());
}

TEST_F(Sealwick, AClosedOutputDoesNotEndIt) {
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  close(pipes[0]);
  start(std::nullopt, pipes[1]);
  close(pipes[1]);
  ASSERT_TRUE(eventually([&] { return fs::is_directory(dir / "output"); }));
  std::this_thread::sleep_for(1200ms);  // a few failed status writes
  EXPECT_TRUE(alive());
}

TEST_F(Sealwick, TerminationSignalsEndItPromptly) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    fs::remove_all(dir);
    fs::create_directories(dir / "input");
    writeAll(dir / "input" / "broken.pdf", "%PDF-1.7 broken");
    writeAll(dir / "input" / "broken.png", "\x89PNG broken");
    start();
    ASSERT_TRUE(waitForOutput("[broken.png]"));
    std::optional<int> status = stop(sig);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 128 + sig);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    EXPECT_TRUE(fs::exists(dir / "input" / "broken.pdf"));
    EXPECT_TRUE(fs::exists(dir / "input" / "broken.png"));
  }
}

}  // namespace
