// Hostile pictures, small on disk and huge when decoded, marked by the real
// program alone in a task: each is marked or refused with an error naming the
// limit, and the process's peak memory stays within the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/files.h"
#include "support/pictures.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

using namespace std::chrono_literals;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its shadow memory and quarantine are no part of the bound
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

constexpr uint64_t kBound = uint64_t{512} << 20;

struct Marked {
  std::string line;  // the log's mark line, from the task's name on
  sw::test::Usage usage;
};

// Runs the program on `picture` alone until its pass has marked it, then
// stops it and reads what it used.
Marked markAlone(const std::string& name, const std::string& picture) {
  sw::test::TempFolder root;
  const std::string work = root / "work";
  std::filesystem::create_directories(sw::test::fsPath(work + "/in"));
  sw::test::writeFile(work + "/tasks.txt", "T | in | out | X | 0.3\n");
  sw::test::writeFile(work + "/in/" + name, picture);
  const std::string log = root / "log";
  sw::test::RunningProgram program({.args = {SEALWICK_EXE},
                                    .workDir = work,
                                    .outputFile = root / "stdout",
                                    .errorFile = root / "stderr",
                                    .closedOutput = false,
                                    .env = {{"SEALWICK_LOG", log}, {"LANG", std::nullopt}}});
  EXPECT_TRUE(program.started());
  Marked marked;
  const bool done = sw::test::eventually(
      [&] { return sw::test::readWhole(log).find("\tpass\t") != std::string::npos; }, 300s, 50ms);
  program.stop();
  EXPECT_TRUE(done) << name << " was not marked in time";
  const std::string text = sw::test::readWhole(log);
  const size_t mark = text.find("\tmark\t");
  if (mark != std::string::npos) {
    const size_t start = mark + 6;
    marked.line = text.substr(start, text.find('\n', start) - start);
  }
  if (program.usage()) marked.usage = *program.usage();
  return marked;
}

TEST(PictureMemory, HostilePicturesStayWithinTheBound) {
  const struct {
    const char* name;
    uint32_t width, height;
    int colorType;
    bool interlace;
    const char* want;  // the mark line from the task's name on
  } cases[] = {
      {"wide.png", 100000000, 1, PNG_COLOR_TYPE_RGB, false,
       "T\tin/wide.png\tfailed\tlimit\tpng: picture of 100000000 x 1 pixels is wider than the 1048576 "
       "pixels allowed"},
      {"zeros.png", 16000, 16000, PNG_COLOR_TYPE_RGB, false, "T\tin/zeros.png\tok\tout/zeros.png"},
      {"interlaced.png", 16000, 16000, PNG_COLOR_TYPE_RGB, true,
       "T\tin/interlaced.png\tfailed\tlimit\tpng: interlaced picture of 16000 x 16000 pixels needs more "
       "than the 96 MiB allowed for a picture held whole"},
      {"clear.png", 8000, 4000, PNG_COLOR_TYPE_RGB_ALPHA, false, "T\tin/clear.png\tok\tout/clear.png"},
  };
  for (const auto& c : cases) {
    const Marked m = markAlone(c.name, sw::test::zeroPng(c.width, c.height, c.colorType, c.interlace));
    EXPECT_EQ(m.line, c.want);
    std::printf("%s: peak %.1f MB, %.2f s CPU\n", c.name, static_cast<double>(m.usage.peakBytes) / 1e6,
                m.usage.cpuSeconds);
    EXPECT_GT(m.usage.peakBytes, 0u) << c.name;
    if (!kSanitized) {
      EXPECT_LE(m.usage.peakBytes, kBound) << c.name;
    }
  }
}

}  // namespace
