// sealwick.exe itself in a temporary working folder: the first start, and a
// pass over tasks whose folders are written the ways Windows users write them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "support/files.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace {

using namespace std::chrono_literals;
using sw::test::readWhole;
using sw::test::TempFolder;
using sw::test::writeFile;

// This becomes the Text field of the task list expected at first start, which is compared byte for
// byte.
const std::string kAddress = SEALWICK_PUBLISHER_ADDRESS;

// Polls every 50 ms and tests the condition before the clock, so even a zero limit gets one try,
// and a condition that came true during the last sleep still counts.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// True for folders as well as files, since both have attributes; the tests use it for either.
bool exists(const std::string& path) {
  return GetFileAttributesW(sw::test::fsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A one-page PDF with a correct cross-reference table.
std::string onePagePdf() {
  // The position fixes the object number: index 0 becomes object 1, so the references such as "2 0
  // R" hold only in this order.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >>",
      "<< /Length 18 >>\nstream\n0 0 1 rg 0 0 9 9 re\nendstream",
  };
  std::string pdf = "%PDF-1.4\n";
  // Five entries are the free entry 0 plus the four objects; another object changes this count and
  // /Size in the trailer.
  std::string xref = "xref\n0 5\n0000000000 65535 f \n";
  for (size_t i = 0; i < std::size(objects); ++i) {
    char entry[32];
    // The offset is taken before the object is appended, so it points at its first byte: object 1
    // follows the 9-byte header and gets "0000000009". Each entry must be exactly 20 bytes, hence
    // the space before the newline.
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
  // Width and height are not set here, so the 16 * 16 * 3 = 768 values have to agree with the size
  // the struct starts with.
  p.pixels.assign(16 * 16 * 3, 90);
  return sw::test::encodeJpeg(p);
}

// Runs the program in a temporary folder with its output in a file beside that folder, so the
// capture never appears among the files under test. Both paths derive from dir.path at the time of
// the call.
class SealwickExe : public ::testing::Test {
 protected:
  // Starts the program in the folder with `lang` as the named variable
  // (removed again once the program has it).
  void start(const char* variable = nullptr, const char* lang = nullptr) {
    // The child inherits this process's environment, so a LANG set on the host would otherwise
    // choose the language.
    SetEnvironmentVariableW(L"LANG", nullptr);
    if (variable) SetEnvironmentVariableA(variable, lang);
    program = std::make_unique<sw::test::RunningProgram>(std::vector<std::string>{SEALWICK_EXE},
                                                         dir.path, dir.path + ".out");
    if (variable) SetEnvironmentVariableA(variable, nullptr);
    ASSERT_TRUE(program->started());
  }
  void TearDown() override {
    // The program ends first, because Windows may refuse to delete a file that a running process
    // holds open.
    program.reset();
    DeleteFileW(sw::test::fsPath(dir.path + ".out").c_str());
  }
  std::string output() const { return readWhole(dir.path + ".out"); }

  TempFolder dir;
  std::unique_ptr<sw::test::RunningProgram> program;
};

TEST_F(SealwickExe, FirstStartWritesTheTaskListInEnglish) {
  start();
  ASSERT_TRUE(eventually([&] { return exists(dir / "output"); }));
  EXPECT_EQ(readWhole(dir / "tasks.txt"), "# Name | SrcDir | DestDir | Text | Opacity\n"
                                          "Copyright | ./input | ./output | " + kAddress + " | 0.3\n");
  EXPECT_TRUE(output().starts_with("sealwick v1.0.1 | Automated Watermarking Bot | ")) << output();
}

TEST_F(SealwickExe, LangInAnyLetterCaseChoosesChinese) {
  for (const char* variable : {"LANG", "lang", "Lang"}) {
    TempFolder fresh;
    // A list left by the previous spelling would make this no first start, so each gets a new
    // folder; the swap points start(), output() and dir at it.
    std::swap(dir.path, fresh.path);
    start(variable, "zh_CN.UTF-8");
    ASSERT_TRUE(eventually([&] { return exists(dir / "output"); })) << variable;
    EXPECT_TRUE(readWhole(dir / "tasks.txt").starts_with("# 任务名 | 监控目录")) << variable;
    // Redirected output is the UTF-8 bytes themselves.
    EXPECT_TRUE(output().starts_with("sealwick v1.0.1 | 自动化数字水印机器人 | ")) << variable;
    // Must come before the folder is given up: Windows does not remove the working folder of a
    // running process.
    program.reset();
    std::swap(dir.path, fresh.path);
  }
}

TEST_F(SealwickExe, MarksIntoFoldersWrittenTheWindowsWays) {
  std::string forward = dir.path;
  std::replace(forward.begin(), forward.end(), '\\', '/');
  // The last task names one folder twice, as "same" and "SAME", with different slashes; Windows
  // ignores case in names, so source and destination coincide.
  writeFile(dir / "tasks.txt",
            "relative | .\\input | .\\out1 | CONFIDENTIAL | 0.5\n"
            "absolute | " + (dir / "in2") + " | " + (dir / "out2") + " | x | 0.3\n"
            "forward | " + forward + "/in3/ | " + forward + "/out3 | x | 0.3\n"
            "in place | .\\same | " + forward + "/SAME/ | x | 0.3\n");
  // Only the source folders are made; out1 to out3 are left to the program.
  for (const char* folder : {"input", "in2", "in3", "same"}) {
    CreateDirectoryW(sw::test::fsPath(dir / folder).c_str(), nullptr);
  }
  writeFile(dir / "input\\report.pdf", onePagePdf());
  writeFile(dir / "in2\\photo.jpg", smallJpeg());
  writeFile(dir / "in3\\shot.png", smallPng());
  writeFile(dir / "same\\doc.pdf", onePagePdf());
  start();
  ASSERT_TRUE(eventually([&] {
    return exists(dir / "input\\report.pdf.marked") && exists(dir / "in2\\photo.jpg.marked") &&
           exists(dir / "in3\\shot.png.marked") && exists(dir / "same\\doc.pdf.marked");
  })) << output();
  EXPECT_TRUE(readWhole(dir / "out1\\report.pdf").starts_with("%PDF-"));
  EXPECT_TRUE(readWhole(dir / "out2\\photo.jpg").starts_with("\xFF\xD8"));
  EXPECT_TRUE(readWhole(dir / "out3\\shot.png").starts_with("\x89PNG"));
  // The in-place route: the stamped file replaced the source, then took the done name.
  const std::string inPlace = readWhole(dir / "same\\doc.pdf.marked");
  // Differing from the source bytes shows that the file was stamped and not merely renamed.
  EXPECT_TRUE(inPlace.starts_with("%PDF-") && inPlace != onePagePdf());
  EXPECT_FALSE(exists(dir / "same\\doc.pdf"));
  EXPECT_FALSE(exists(dir / "same\\doc.pdf.tmp"));
}

}  // namespace
