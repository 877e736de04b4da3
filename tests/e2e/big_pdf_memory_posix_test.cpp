// PDFs far larger than the memory the program may take, through the real
// program: stream data stays in the file until it is written, so the peak
// follows the objects, not the file's size. The files are sparse: their image
// data are holes, which cost no disk and read as zeros.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/mark_alone.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using sw::test::childPeakKiB;
using sw::test::kSanitized;

// A fixed amount for buffers and the program itself, beside what the few
// objects of these files take.
constexpr long kBoundKiB = 100 * 1000 * 1000 / 1024;

// Writes a PDF of `pages` pages, each drawing one uncompressed grey image of
// `imageBytes` bytes whose first bytes name its page and whose rest is a hole.
void writeSparsePdf(const std::string& path, int pages, uint64_t imageBytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  uint64_t at = 0;
  std::vector<uint64_t> offsets;  // of objects 1, 2, ...
  auto put = [&](const std::string& text) {
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)),
              static_cast<ssize_t>(text.size()));
    at += text.size();
  };
  auto object = [&](const std::string& body) {
    offsets.push_back(at);
    put(std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n");
  };
  put("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n");
  std::string kids;
  for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 3 * i) + " 0 R ";
  object("<< /Type /Catalog /Pages 2 0 R >>");
  object("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  const uint64_t width = 1000, height = imageBytes / width;
  for (int i = 0; i < pages; ++i) {
    const int page = 3 + 3 * i;
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im0 " +
           std::to_string(page + 2) + " 0 R >> >> /Contents " + std::to_string(page + 1) + " 0 R >>");
    const std::string draw = "q 612 0 0 792 0 0 cm /Im0 Do Q";
    object("<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw + "\nendstream");
    offsets.push_back(at);
    put(std::to_string(offsets.size()) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
        std::to_string(width) + " /Height " + std::to_string(height) +
        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Length " + std::to_string(width * height) +
        " >>\nstream\n");
    const uint64_t dataStart = at;
    put("page " + std::to_string(i + 1));
    at = dataStart + width * height;
    put("\nendstream\nendobj\n");
  }
  const uint64_t xref = at;
  std::string table = "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (uint64_t o : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(o));
    table += line;
  }
  put(table + "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
      " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n");
  ::close(fd);
}

// Marks the one file in `dir`/in into `dir`/out and gives its mark event.
std::string markIn(const std::string& dir) {
  sw::test::writeFile(dir + "/tasks.txt", "T | in | out | CONFIDENTIAL | 0.3\n");
  return sw::test::firstMarkEvent(dir, 600s);
}

TEST(BigPdfMemory, StreamDataIsCopiedFromTheFileNotHeld) {
  struct Case {
    const char* name;
    int pages;
    uint64_t imageBytes;
  };
  std::vector<Case> cases = {
      {"hundred-pages", 100, 3'000'000},  // 300 MB
      {"two-large-images", 2, 324'000'000},  // 648 MB
      {"one-stream-over-the-whole-read-limit", 1, 676'000'000},
  };
  // The largest, 3 GB, with the long sweeps only.
  if (std::getenv("SEALWICK_KILL_POINTS")) cases.push_back({"three-gigabytes", 1000, 3'000'000});
  sw::test::TempFolder root;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = root / c.name;
    fs::create_directories(dir + "/in");
    writeSparsePdf(dir + "/in/big.pdf", c.pages, c.imageBytes);
    const std::string line = markIn(dir);
    EXPECT_NE(line.find("\tok\t"), std::string::npos) << line;
    ASSERT_TRUE(fs::exists(dir + "/out/big.pdf"));
    // Every image's data is in the output.
    EXPECT_GT(fs::file_size(dir + "/out/big.pdf"), c.pages * c.imageBytes);
    ::testing::Test::RecordProperty(std::string(c.name) + "PeakKiB", std::to_string(childPeakKiB()));
    if (!kSanitized) {
      EXPECT_LE(childPeakKiB(), kBoundKiB);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
