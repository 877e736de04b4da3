// Hostile PDFs, small on disk and huge once inflated, through the real
// program: each is marked or refused with the limit named, and the program's
// peak memory stays within the bound (read from the kernel's accounting of
// the waited-for child). A huge task list is bounded by its reader's state,
// which tests/console/tasks_test.cpp shows in-process.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/mark_alone.h"
#include "support/files.h"
#include "support/pdf_builder.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::buildPdf;
using sw::test::FixtureObject;

using sw::test::childPeakKiB;
using sw::test::kSanitized;

constexpr long kBoundKiB = 512 * 1000 * 1000 / 1024;

// A zlib stream of `mib` MiB of zeros, made without compressing them all:
// one MiB compressed from a fresh start and closed by a full flush refers to
// nothing before it, so its bytes repeat for every MiB.
std::string zeros(uint32_t mib) {
  const std::string block(1 << 20, '\0');
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string chunk(1 << 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
  z.avail_in = static_cast<uInt>(block.size());
  z.next_out = reinterpret_cast<Bytef*>(chunk.data());
  z.avail_out = static_cast<uInt>(chunk.size());
  deflate(&z, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - z.avail_out);
  deflateEnd(&z);
  const uLong once = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(block.data()),
                             static_cast<uInt>(block.size()));
  uLong sum = adler32(0, nullptr, 0);
  std::string out = "\x78\x9c";
  for (uint32_t i = 0; i < mib; ++i) {
    out += chunk;
    sum = adler32_combine(sum, once, static_cast<z_off_t>(block.size()));
  }
  out += std::string("\x03\x00", 2);  // an empty final block
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(sum >> shift & 0xFF);
  return out;
}

std::string stream(const std::string& data, const std::string& extra = "") {
  return "<< /Length " + std::to_string(data.size()) + extra + " >>\nstream\n" + data + "\nendstream";
}

// Catalog 1, page tree 2, then `pages` pages, each with its own content
// stream `content` or, when `shared`, all with the one after the tree.
std::string pagesFile(int pages, const std::string& content, bool shared, const std::string& extra = "") {
  std::vector<FixtureObject> objects{{1, "<< /Type /Catalog /Pages 2 0 R >>"}};
  std::string kids;
  uint32_t next = shared ? 4 : 3;
  if (shared) objects.push_back({3, content});
  for (int i = 0; i < pages; ++i) {
    const uint32_t page = next++;
    const uint32_t body = shared ? 3 : next++;
    kids += std::to_string(page) + " 0 R ";
    objects.push_back({page, "<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(body) + " 0 R >>"});
    if (!shared) objects.push_back({body, content});
  }
  if (!extra.empty()) objects.push_back({next, extra});
  objects.push_back({2, "<< /Type /Pages /MediaBox [0 0 612 792] /Count " + std::to_string(pages) +
                            " /Kids [" + kids + "] >>"});
  return buildPdf(objects).bytes;
}

// Bytes that do not compress, as a file's padding.
std::string noise(size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

struct Hostile {
  const char* name;
  std::string bytes;
  const char* outcome;  // the mark event's result and the start of its text
};

constexpr const char* kTask = "T | in | out | CONFIDENTIAL | 0.3\n";

// Marks `file` in a fresh folder and returns the log line of its mark event.
std::string markAlone(const std::string& root, const Hostile& file) {
  const std::string dir = root + "/" + file.name;
  fs::create_directories(dir + "/in");
  sw::test::writeFile(dir + "/tasks.txt", kTask);
  sw::test::writeFile(dir + "/in/" + file.name + ".pdf", file.bytes);
  return sw::test::firstMarkEvent(dir, 300s);
}

TEST(MemoryBound, HostilePdfsAreMarkedOrRefusedWithinTheBound) {
  const std::string content = stream(zeros(500), " /Filter /FlateDecode");
  const Hostile files[] = {
      // Each page's content inflates to 500 MiB: the budget stops the first.
      {"four-bombs", pagesFile(4, content, false), "failed\tlimit\tpdf: the streams decode to more than the budget"},
      {"one-gib", pagesFile(1, stream(zeros(1024), " /Filter /FlateDecode"), false),
       "failed\tlimit\tpdf: the streams decode to more than the budget"},
      // Within the budget (the padding makes the file large enough): 200 MiB
      // of content, held once while it is edited and compressed again.
      {"large-content", pagesFile(1, stream(zeros(200), " /Filter /FlateDecode"), false,
                                  stream(noise(4 << 20))),
       "ok\t"},
      {"many-pages", pagesFile(20000, stream("0 0 m 1 1 l S"), true), "ok\t"},
      // Each page costs little on disk and far more once read and stamped:
      // the objects' budget stops the reading.
      {"too-many-pages", pagesFile(400000, stream("0 0 m 1 1 l S"), true),
       "failed\tlimit\tpdf: the document's objects take more than the 268435456 bytes"},
  };
  sw::test::TempFolder root;
  for (const Hostile& file : files) {
    SCOPED_TRACE(file.name);
    const std::string line = markAlone(root.path, file);
    const size_t result = line.find("\tin/");
    ASSERT_NE(result, std::string::npos) << line;
    EXPECT_NE(line.find(file.outcome, result), std::string::npos) << line;
    // Sanitizers change what memory costs; their runs check the outcome only.
    if (!kSanitized) {
      EXPECT_LE(childPeakKiB(), kBoundKiB);
    }
    fs::remove_all(root / file.name);
  }
}

}  // namespace
