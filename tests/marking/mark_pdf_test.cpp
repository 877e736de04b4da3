/*
 * Marks a small PDF on disk and checks both ends of the run: the stamped output and what becomes
 * of the source. Every test starts from the same two-page document, whose bytes are kept in memory
 * so that a renamed or untouched source can be compared with them. Successful output is judged by
 * qpdf and needs the host tools; refusals are judged by the error and by what is left in the
 * folder.
 */
#include "marking/mark_pdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "pdf/writer.h"
#include "platform/fs.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

using marking::markPDF;
using test::qpdfProblems;
using test::readWhole;
using test::TempFolder;
using test::writeFile;
using platform::PathState;
using platform::pathState;

class MarkPdf : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = folder.path;
    src = dir + "/a.pdf";
    pdf::Document doc = test::pagesDocument(2);
    original = *pdf::writeDocument(doc, {});
    writeFile(src, original);
  }
  TempFolder folder;
  std::string dir, src, original;
};

TEST_F(MarkPdf, MarksIntoTheDestinationAndRenamesTheSource) {
  SKIP_WITHOUT_HOST_TOOLS();
  std::string dest = dir + "/out.pdf";
  // The second call is evaluated only if the assertion fails, to give the message its text; on
  // success the source is marked once.
  ASSERT_FALSE(markPDF(src, dest, "Draft", 0.3)) << markPDF(src, dest, "Draft", 0.3).text();
  EXPECT_EQ(pathState(src), PathState::missing);
  EXPECT_EQ(readWhole(src + ".marked"), original);
  EXPECT_EQ(qpdfProblems(dest), "");
  std::string expanded = test::qpdfExpanded(dest);
  EXPECT_NE(expanded.find("/CA 0.300000000000"), std::string::npos);
}

TEST_F(MarkPdf, SameFolderEndsWithOnlyTheMarkedStampedFile) {
  SKIP_WITHOUT_HOST_TOOLS();
  ASSERT_FALSE(markPDF(src, src, "Draft", 0.3));
  // No temporary output (a.pdf.sealwick-XXXXXXXX.tmp) and no claim is left.
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"a.pdf.marked"});
  // The .marked name holds the stamped file here, whereas with a separate destination it holds the
  // untouched source.
  std::string marked = readWhole(src + ".marked");
  EXPECT_NE(marked, original);
  EXPECT_EQ(qpdfProblems(src + ".marked"), "");
}

// All the failures aim at the same older output, so the checks at the end cover every one of them.
// Text made only of spaces counts as empty.
TEST_F(MarkPdf, FailuresLeaveTheSourceAndAnOlderDestination) {
  std::string dest = dir + "/out.pdf";
  writeFile(dest, "an older output");
  // A refused stamp fails before any file is touched.
  EXPECT_EQ(markPDF(src, dest, "  ", 0.3).text(), "pdf: stamp text must not be empty");
  EXPECT_TRUE(markPDF(src, dest, "Draft", std::nan("")));
  writeFile(dir + "/bad.pdf", "%PDF-1.4\nnot really\n");
  EXPECT_TRUE(markPDF(dir + "/bad.pdf", dest, "Draft", 0.3));
  EXPECT_EQ(pathState(dir + "/bad.pdf"), PathState::exists);
  EXPECT_EQ(readWhole(src), original);
  EXPECT_EQ(readWhole(dest), "an older output");
  EXPECT_EQ(test::namesIn(dir), (std::vector<std::string>{"a.pdf", "bad.pdf", "out.pdf"}));
}

// The opacity reaches the stamp as six decimals (or NaN, +Inf, -Inf); one
// out of range is refused in those words before any file is touched.
TEST_F(MarkPdf, AnOpacityOutOfRangeIsRefusedAsWritten) {
  const double inf = std::numeric_limits<double>::infinity();
  // 1.0000005 is barely over the limit and still shows as such with six decimals, 1.000001.
  const std::pair<double, const char*> cases[] = {
      {-0.25, "-0.250000"}, {1.0000005, "1.000001"}, {std::nan(""), "NaN"}, {inf, "+Inf"}, {-inf, "-Inf"},
  };
  const std::string dest = dir + "/out.pdf";
  for (const auto& [opacity, written] : cases) {
    EXPECT_EQ(markPDF(src, dest, "Draft", opacity).text(),
              std::string("pdf: illegal opacity: 0.0 <= r <= 1.0, ") + written + "\n");
  }
  EXPECT_EQ(test::namesIn(dir), std::vector<std::string>{"a.pdf"});
  EXPECT_EQ(readWhole(src), original);
}

TEST_F(MarkPdf, APdfOverTheSizeLimitIsRefusedUnread) {
  // Sparse: 1 TiB and a little more, which take no room.
  const std::string big = dir + "/big.pdf";
  writeFile(big, original);
  std::error_code sparse;
  // One byte over the limit: 2 to the 40th is 1099511627776. The cast keeps the shift from
  // overflowing an int, and the error code lets a file system that cannot hold the file skip the
  // test instead of throwing.
  std::filesystem::resize_file(test::fsPath(big), (uintmax_t{1} << 40) + 1, sparse);
  if (sparse) GTEST_SKIP() << "this file system holds no sparse file of 1 TiB: " << sparse.message();
  EXPECT_EQ(markPDF(big, dir + "/out.pdf", "Draft", 0.3).text(),
            "pdf: " + big + " is 1099511627777 bytes, over the limit of 1099511627776 bytes");
  EXPECT_EQ(pathState(big), PathState::exists);
  EXPECT_EQ(pathState(dir + "/out.pdf"), PathState::missing);
}

}  // namespace
}  // namespace sw::pdfstamp
