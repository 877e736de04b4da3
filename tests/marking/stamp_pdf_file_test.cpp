#include "marking/mark_pdf.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <functional>
#include <new>

#include "pdf/writer.h"
#include "platform/fs.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

using marking::stampPdfFile;
using test::qpdfProblems;
using test::readWhole;
using test::runHostTool;
using test::TempFolder;
using test::writeFile;
using platform::PathState;
using platform::pathState;

std::string samplePdf(int pages) {
  pdf::Document doc = test::pagesDocument(pages);
  return *pdf::writeDocument(doc, {});
}

Error noStamp(pdf::Document&, const StampSpec&) { return {}; }

class StampPdfFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folder.path;
    src = dir + "/a.pdf";
    original = samplePdf(2);
    writeFile(src, original);
  }
  TempFolder folder;
  std::string dir, src, original;
  StampSpec stamp;
};

TEST_F(StampPdfFile, DirectRouteWritesTheDestinationAndMarksTheSourceDone) {
  SKIP_WITHOUT_HOST_TOOLS();
  std::filesystem::create_directory(test::fsPath(dir + "/out"));
  std::string dest = dir + "/out/a.pdf";
  writeFile(dest, "an older output");
  ASSERT_FALSE(stampPdfFile(src, dest, stamp, noStamp));
  EXPECT_EQ(pathState(src), PathState::missing);
  EXPECT_EQ(readWhole(src + ".marked"), original);
  EXPECT_EQ(pathState(dest + ".tmp"), PathState::missing);
  EXPECT_EQ(qpdfProblems(dest), "");
  EXPECT_EQ(runHostTool({"qpdf", "--show-npages", dest}).output, "2\n");
}

TEST_F(StampPdfFile, InPlaceRouteEndsWithTheDoneNameAlone) {
  SKIP_WITHOUT_HOST_TOOLS();
  // Empty, and other forms of the same file's path.
  std::filesystem::create_directory(test::fsPath(dir + "/sub"));
  for (std::string dest : {std::string(), dir + "/./a.pdf", dir + "/sub/../a.pdf", dir + "/hard.pdf"}) {
    writeFile(src, original);
    std::filesystem::remove(test::fsPath(src + ".marked"));
    std::filesystem::remove(test::fsPath(dir + "/hard.pdf"));
    std::filesystem::create_hard_link(test::fsPath(src), test::fsPath(dir + "/hard.pdf"));
    auto step = [&](pdf::Document&, const StampSpec&) {
      // Whole until the end, read as the program reads, sharing deletion: on
      // Windows the held source admits no other reader.
      EXPECT_EQ(*platform::readFile(src), original);
      return Error{};
    };
    ASSERT_FALSE(stampPdfFile(src, dest, stamp, step)) << dest;
    EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"a.pdf.marked", "hard.pdf", "sub"}));
    EXPECT_NE(readWhole(src + ".marked"), original);
    EXPECT_EQ(qpdfProblems(src + ".marked"), "") << dest;
  }
}

TEST_F(StampPdfFile, FailureLeavesFilesAsTheyWere) {
  std::string dest = dir + "/b.pdf";
  writeFile(dest, "an older output");
  auto failing = [](pdf::Document&, const StampSpec&) {
    return Error::internal("pdf: stamp failed");
  };
  auto throwing = [](pdf::Document&, const StampSpec&) -> Error { throw std::bad_alloc(); };
  struct Case {
    StampStep step;
    std::string error;
  };
  const Case cases[] = {{failing, "pdf: stamp failed"}, {throwing, "pdf: out of memory"}};
  for (const Case& c : cases) {
    for (const std::string& target : {dest, std::string()}) {
      EXPECT_EQ(stampPdfFile(src, target, stamp, c.step).text(), c.error);
      EXPECT_EQ(readWhole(dest), "an older output");
      EXPECT_EQ(readWhole(src), original);
      EXPECT_EQ(pathState(dest + ".tmp"), PathState::missing);
      EXPECT_EQ(pathState(src + ".tmp"), PathState::missing);
    }
  }
}

TEST_F(StampPdfFile, ReportsFilesThatCannotBeOpenedOrRead) {
  std::string dest = dir + "/c.pdf";
  EXPECT_EQ(stampPdfFile(dir + "/gone.pdf", dest, stamp, noStamp).text(),
            "open " + dir + "/gone.pdf: " + test::notFoundText());
  EXPECT_EQ(stampPdfFile(src, dir + "/no/such/folder/c.pdf", stamp, noStamp).text(),
            "open " + dir + "/no/such/folder/c.pdf: " + test::notFoundText(true));

#ifndef _WIN32
  mkfifo((dir + "/pipe.pdf").c_str(), 0644);  // opening it for reading would wait for a writer
  EXPECT_EQ(stampPdfFile(dir + "/pipe.pdf", dest, stamp, noStamp).text(),
            "read " + dir + "/pipe.pdf: not a regular file");
#endif

  writeFile(dir + "/text.pdf", "just some text, not a PDF\n");
  writeFile(dir + "/empty.pdf", "");
  for (const char* name : {"/text.pdf", "/empty.pdf"}) {
    Error e = stampPdfFile(dir + name, dest, stamp, noStamp);
    EXPECT_TRUE(e) << name;
    EXPECT_EQ(pathState(dest), PathState::missing);
    EXPECT_EQ(pathState(dest + ".tmp"), PathState::missing);
  }
  EXPECT_EQ(stampPdfFile(dir + "/empty.pdf", dest, stamp, noStamp).text(),
            "The file could not be opened because it is empty.");
}

// Stream data is read from the source up to the end of the writing: a source
// changed meanwhile (where nothing stops another program from writing it) must
// not give an output of mixed versions. The stamp step changes it after the
// objects were read and before any stream data is copied.
TEST_F(StampPdfFile, ASourceChangedWhileItIsReadGivesNoOutput) {
#ifdef _WIN32
  // Windows refuses to write or rename a source held without sharing either;
  // wine lets a save by rename through, which the test would take for ours.
  GTEST_SKIP() << "the held source cannot be changed on Windows";
#endif
  const std::string dest = dir + "/out.pdf";
  const size_t content = original.find("stream\n") + 7;
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten in place", [&] {
         std::string changed = original;
         changed[content] = changed[content] == 'x' ? 'y' : 'x';
         writeFile(src, changed);
       }},
      {"cut short", [&] { writeFile(src, original.substr(0, content)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(src, original);
    auto step = [&](pdf::Document&, const StampSpec&) {
      c.change();
      return Error{};
    };
    const Error e = stampPdfFile(src, dest, stamp, step);
    EXPECT_EQ(e.kind(), ErrorKind::busy) << e.text();
    EXPECT_EQ(pathState(dest), PathState::missing);
    EXPECT_EQ(pathState(src), PathState::exists);
    EXPECT_EQ(pathState(src + ".marked"), PathState::missing);
  }
}

}  // namespace
}  // namespace sw::pdfstamp
