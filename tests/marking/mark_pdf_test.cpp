#include "marking/mark_pdf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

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

TEST(StampDescription, OpacityWithSixDecimals) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::pair<double, const char*> cases[] = {
      {0.3, "op:0.300000"}, {1, "op:1.000000"},   {0, "op:0.000000"},   {-0.25, "op:-0.250000"},
      {1e-7, "op:0.000000"}, {std::nan(""), "op:NaN"}, {inf, "op:+Inf"}, {-inf, "op:-Inf"},
  };
  for (const auto& [opacity, op] : cases) {
    EXPECT_EQ(stampDescription(opacity),
              std::string("points:48, rotation:45, ") + op + ", color:#FF0000");
  }
}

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
  EXPECT_EQ(pathState(src), PathState::missing);
  EXPECT_EQ(pathState(src + ".tmp"), PathState::missing);
  std::string marked = readWhole(src + ".marked");
  EXPECT_NE(marked, original);
  EXPECT_EQ(qpdfProblems(src + ".marked"), "");
}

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
  EXPECT_EQ(pathState(dest + ".tmp"), PathState::missing);
}

TEST_F(MarkPdf, APdfOverTheSizeLimitIsRefusedUnread) {
  // Sparse: 1 TiB and a little more, which take no room.
  const std::string big = dir + "/big.pdf";
  writeFile(big, original);
  std::filesystem::resize_file(test::fsPath(big), (uintmax_t{1} << 40) + 1);
  EXPECT_EQ(markPDF(big, dir + "/out.pdf", "Draft", 0.3).text(),
            "pdf: " + big + " is 1099511627777 bytes, over the limit of 1099511627776 bytes");
  EXPECT_EQ(pathState(big), PathState::exists);
  EXPECT_EQ(pathState(dir + "/out.pdf"), PathState::missing);
}

}  // namespace
}  // namespace sw::pdfstamp
