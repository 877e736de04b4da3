// The real executable in a temporary working folder, with its standard output
// in a file. Each test waits for what it can observe (files, output) under a
// deadline.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "messages.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

#ifdef _WIN32
#include "support/pictures.h"
#else
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::eventually;
using sw::test::fsPath;
using sw::test::readWhole;
using sw::test::writeFile;

const std::string kBlankLine = "\r[Status] " + std::string(60, ' ');

// The banner as the program's message table gives it in `language`.
std::string banner(const char* language) { return sw::bannerLine(language); }

// The example task list written on first start in `language`.
std::string exampleTasks(const char* language) {
  return std::string(sw::T(language, sw::Msg::config));
}

bool exists(const std::string& path) { return fs::exists(fsPath(path)); }
bool isFolder(const std::string& path) { return fs::is_directory(fsPath(path)); }
void makeFolder(const std::string& path) { fs::create_directories(fsPath(path)); }

class Sealwick : public ::testing::Test {
 protected:
  Sealwick() { makeFolder(dir); }

  // Starts sealwick in `dir` with `env` changed (LANG removed unless given),
  // its standard output in a file beside the folder, or with `closedOutput`
  // a pipe that nobody reads.
  void start(std::vector<std::pair<std::string, std::optional<std::string>>> env = {},
             bool closedOutput = false) {
    program.reset();
    fs::remove(fsPath(root / "stdout"));  // no output of an earlier run may count
    if (std::none_of(env.begin(), env.end(), [](const auto& v) { return v.first == "LANG"; })) {
      env.emplace_back("LANG", std::nullopt);
    }
    const sw::test::Launch launch{.args = {SEALWICK_EXE},
                                  .workDir = dir,
                                  .outputFile = root / "stdout",
                                  .errorFile = root / "stderr",
                                  .closedOutput = closedOutput,
                                  .env = std::move(env)};
    program = std::make_unique<sw::test::RunningProgram>(launch);
    ASSERT_TRUE(program->started());
  }

  std::string output() const { return readWhole(root / "stdout"); }
  std::string at(const std::string& name) const { return dir + "/" + name; }

  // Waits until the output holds `text`, then `settle` longer, so that
  // whatever came before is settled. A status line reaches a file only when
  // its text changes, so no further line can be waited for.
  bool waitForOutput(const std::string& text,
                     std::chrono::milliseconds settle = std::chrono::milliseconds(0)) const {
    if (!eventually([&] { return output().find(text) != std::string::npos; })) return false;
    std::this_thread::sleep_for(settle);
    return true;
  }

  sw::test::TempFolder root;
  const std::string dir = root / "work";
  std::unique_ptr<sw::test::RunningProgram> program;
};

TEST_F(Sealwick, FirstStartInEnglish) {
  start();
  ASSERT_TRUE(waitForOutput(kBlankLine));
  ASSERT_TRUE(eventually([&] { return isFolder(at("output")); }));
  EXPECT_EQ(readWhole(at("tasks.txt")), exampleTasks("en"));
#ifndef _WIN32
  const mode_t mask = umask(022);
  umask(mask);
  EXPECT_EQ(static_cast<mode_t>(fs::status(at("tasks.txt")).permissions() & fs::perms::all),
            0644 & ~mask);
#endif
  EXPECT_TRUE(exists(at("input")));  // somewhere to drop the first files
  // The banner and one blank status line: to a file the line is written
  // again only when its text changes, which it does not without events.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(output(), banner("en") + kBlankLine);
}

TEST_F(Sealwick, FirstStartInChinese) {
#ifdef _WIN32
  const char* const names[] = {"LANG", "lang", "Lang"};  // names without regard to case
#else
  const char* const names[] = {"LANG"};
#endif
  for (const char* name : names) {
    SCOPED_TRACE(name);
    program.reset();
    fs::remove_all(fsPath(dir));
    makeFolder(dir);
    start({{name, "zh_CN.UTF-8"}});
    ASSERT_TRUE(waitForOutput(kBlankLine));
    EXPECT_EQ(readWhole(at("tasks.txt")), exampleTasks("zh"));
    // Redirected output is the UTF-8 bytes themselves.
    EXPECT_TRUE(output().starts_with(banner("zh"))) << output();
  }
}

TEST_F(Sealwick, OtherFilesAreAnnouncedAndLeftUntouched) {
  // Odd names, a link to a folder (handled like a file) where the system has
  // them, and a folder named like a PDF (skipped without a word).
  writeFile(at("tasks.txt"), "watch | in | out | x | 0.5\n");
  makeFolder(at("in"));
  std::vector<std::string> files = {"10.txt", "9.txt",      "B.ini",
                                    "desktop.ini", "noext", "%s%v%d.txt",
                                    std::string(250, 'L') + ".tif"};
#ifdef _WIN32
  // Names are UTF-16 here, without control characters.
  files.push_back("\xE6\xB0\xB4.webp");
  const std::string last = files.back(), folder = "\xE9\xBE\x8D.pdf";
  size_t entries = files.size() + 1;
#else
  files.insert(files.end(), {"esc\x1B[31m.txt", "\xFD\xFE.webp"});
  makeFolder(at("elsewhere"));
  fs::create_directory_symlink(at("elsewhere"), at("in/\xFE-link"));
  const std::string last = "\xFE-link", folder = "\xFF.pdf";
  size_t entries = files.size() + 2;
#endif
  for (const auto& name : files) writeFile(at("in/" + name), "content of " + name);
  makeFolder(at("in/" + folder));

  start();
  ASSERT_TRUE(waitForOutput("\r[Status] Success [" + last + "]: Saved to " + last, 1s)) << output();
  EXPECT_EQ(output().find(folder), std::string::npos);
  for (const auto& name : files)
    EXPECT_EQ(readWhole(at("in/" + name)), "content of " + name) << name;
  EXPECT_EQ(sw::test::namesIn(at("in")).size(), entries);
#ifndef _WIN32
  EXPECT_TRUE(fs::is_symlink(at("in/" + last)));
#endif
  EXPECT_TRUE(fs::is_empty(fsPath(at("out"))));
  EXPECT_TRUE(program->alive());
}

TEST_F(Sealwick, ByteOrderMarkedTaskListKeepsItsComment) {
  // Read with the mark, the header line would be a task writing to "DestDir".
  writeFile(at("tasks.txt"),
            "\xEF\xBB\xBF# Name | SrcDir | DestDir | Text | Opacity\nt | in | out | x | 0.3\n");
  start();
  ASSERT_TRUE(eventually([&] { return isFolder(at("out")); }));
  EXPECT_FALSE(exists(at("DestDir")));
}

TEST_F(Sealwick, BrokenTaskListsKeepTheCycleGoing) {
  std::string garbage;
  for (int i = 0; i < 100000; ++i)
    garbage.push_back(static_cast<char>((i * 7919 + 13) % 256 == '\n' ? 0 : (i * 7919 + 13) % 256));
  writeFile(at("tasks.txt"), std::string("\x01\xC3\xBF|in|out|\xC2\x80|0.3\n") + garbage +
                                 "\nlate | in2 | late-out | x | 1\n");
  makeFolder(at("in"));
  makeFolder(at("in2"));
  writeFile(at("in/f.txt"), "f");
  writeFile(at("in2/g.txt"), "g");
  start();
  ASSERT_TRUE(waitForOutput("Success [f.txt]", 1s)) << output();
  EXPECT_EQ(output().find("g.txt"), std::string::npos);
  EXPECT_FALSE(exists(at("late-out")));
  EXPECT_TRUE(program->alive());
}

TEST_F(Sealwick, AFolderNamedTasksTxtIsLeftAlone) {
  makeFolder(at("tasks.txt"));
  start();
  ASSERT_TRUE(waitForOutput(kBlankLine, 1s));
  EXPECT_TRUE(isFolder(at("tasks.txt")));
  EXPECT_FALSE(exists(at("output")));
  EXPECT_TRUE(program->alive());
}

TEST_F(Sealwick, AClosedOutputDoesNotEndIt) {
  start({}, true);
  ASSERT_TRUE(eventually([&] { return isFolder(at("output")); }));
  // A few status writes fail meanwhile.
  EXPECT_FALSE(eventually([&] { return !program->alive(); }, 1200ms));
}

#ifdef _WIN32
// A one-page PDF with a correct cross-reference table.
std::string onePagePdf() {
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 18 >>\nstream\n0 0 1 rg 0 0 9 9 re\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 5\n0000000000 65535 f \n";
  for (size_t i = 0; i < std::size(objects); ++i) {
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t start = pdf.size();
  return pdf + xref + "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(start) +
         "\n%%EOF\n";
}

std::string smallPng() {
  sw::test::PngPicture p;
  p.width = p.height = 4;
  p.samples.assign(4 * 4 * 3, 200);
  return sw::test::encodePng(p);
}

std::string smallJpeg() {
  sw::test::JpegPicture p;
  p.pixels.assign(16 * 16 * 3, 90);
  return sw::test::encodeJpeg(p);
}

TEST_F(Sealwick, MarksIntoFoldersWrittenTheWindowsWays) {
  std::string forward = dir;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  writeFile(at("tasks.txt"),
            "relative | .\\input | .\\out1 | CONFIDENTIAL | 0.5\n"
            "absolute | " + dir + "\\in2 | " + dir + "\\out2 | x | 0.3\n"
            "forward | " + forward + "/in3/ | " + forward + "/out3 | x | 0.3\n"
            "in place | .\\same | " + forward + "/SAME/ | x | 0.3\n"
            "\u673A\u5BC6 | .\\\u626B\u63CF\u4EF6 | .\\\u5DF2\u76D6\u7AE0 | \u673A\u5BC6 | 0.3\n");
  for (const char* folder : {"input", "in2", "in3", "same", "\u626B\u63CF\u4EF6"}) makeFolder(at(folder));
  writeFile(at("input\\report.pdf"), onePagePdf());
  writeFile(at("in2\\photo.jpg"), smallJpeg());
  writeFile(at("in3\\shot.png"), smallPng());
  writeFile(at("same\\doc.pdf"), onePagePdf());
  // A Chinese user's folders, file name and stamp text (扫描件, 已盖章, 报告, 机密).
  const std::string scans = at("\u626B\u63CF\u4EF6\\\u62A5\u544A.pdf");
  writeFile(scans, onePagePdf());
  start();
  ASSERT_TRUE(eventually([&] {
    return exists(at("input\\report.pdf.marked")) && exists(at("in2\\photo.jpg.marked")) &&
           exists(at("in3\\shot.png.marked")) && exists(at("same\\doc.pdf.marked")) &&
           exists(scans + ".marked");
  })) << output();
  EXPECT_TRUE(readWhole(at("out1\\report.pdf")).starts_with("%PDF-"));
  EXPECT_TRUE(readWhole(at("out2\\photo.jpg")).starts_with("\xFF\xD8"));
  EXPECT_TRUE(readWhole(at("out3\\shot.png")).starts_with("\x89PNG"));
  // The in-place route: the stamped file took the done name, and the source is gone.
  const std::string inPlace = readWhole(at("same\\doc.pdf.marked"));
  EXPECT_TRUE(inPlace.starts_with("%PDF-") && inPlace != onePagePdf());
  EXPECT_FALSE(exists(at("same\\doc.pdf")));
  EXPECT_FALSE(exists(at("same\\doc.pdf.tmp")));
  // The stamp reads back as the Chinese text, set in the Windows font.
  if (sw::test::hostToolsAvailable()) {
    std::string text =
        sw::test::runHostTool({"pdftotext", "-raw", at("\u5DF2\u76D6\u7AE0\\\u62A5\u544A.pdf"), "-"}).output;
    std::erase_if(text, [](char c) { return c == '\n' || c == '\f'; });  // a line per turned glyph
    EXPECT_EQ(text, "\u673A\u5BC6");
  }
}
#else
TEST_F(Sealwick, TerminationSignalsEndItPromptly) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig);
    program.reset();
    fs::remove_all(dir);
    makeFolder(at("input"));
    writeFile(at("input/broken.pdf"), "%PDF-1.7 broken");
    writeFile(at("input/broken.png"), "\x89PNG broken");
    start();
    ASSERT_TRUE(waitForOutput("[broken.png]"));
    program->signal(sig);
    EXPECT_EQ(program->exitCode(5s), 128 + sig);
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      EXPECT_NE(e.path().extension(), ".tmp") << e.path();
    }
    EXPECT_TRUE(exists(at("input/broken.pdf")));
    EXPECT_TRUE(exists(at("input/broken.png")));
  }
}
#endif

}  // namespace
