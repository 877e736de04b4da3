// The real program meets files that are still arriving: a PDF copied in
// slowly whose appended update comes after several passes, and a
// task list that an editor is still saving. Neither is taken before it is
// whole; both are taken at the first pass after.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/files.h"
#include "support/holds.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/process.h"
#include "support/temp_folder.h"
#include "support/wait.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sw::test::FileHold;
using sw::test::fsPath;
using sw::test::readWhole;
using sw::test::writeFile;

std::string page(int n) {
  return "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents " + std::to_string(n + 10) +
         " 0 R >>";
}

// A form of three pages, then the update a filled-in save appends: a fourth
// page and the page tree that holds it, with a table chained by /Prev.
std::pair<std::string, std::string> formAndUpdate() {
  std::vector<sw::test::FixtureObject> objects = {
      {1, "<< /Type /Catalog /Pages 2 0 R >>"},
      {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"}};
  for (int i = 3; i <= 5; ++i) objects.push_back({static_cast<uint32_t>(i), page(i)});
  for (int i = 13; i <= 16; ++i) {
    objects.push_back({static_cast<uint32_t>(i), sw::test::streamBody("0 g 10 10 50 50 re f")});
  }
  const sw::test::Fixture first = sw::test::buildPdf(objects);
  std::string update;
  const size_t tree = first.bytes.size();
  update += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R 6 0 R] /Count 4 >>\nendobj\n";
  const size_t fourth = first.bytes.size() + update.size();
  update += "6 0 obj\n" + page(6) + "\nendobj\n";
  const size_t xref = first.bytes.size() + update.size();
  char entries[64];
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n", tree);
  update += "xref\n2 1\n" + std::string(entries);
  std::snprintf(entries, sizeof entries, "%010zu 00000 n \n", fourth);
  update += "6 1\n" + std::string(entries);
  update += "trailer\n<< /Size 17 /Root 1 0 R /Prev " + std::to_string(first.xref) +
            " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return {first.bytes, update};
}

int pagesOf(const std::string& path) {
  const sw::test::HostResult r = sw::test::runHostTool({"qpdf", "--show-npages", path});
  return r.exitCode == 0 ? std::stoi(r.output) : -1;
}

class FilesInMotion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(fsPath(dir / "in"));
    launch.args = {SEALWICK_EXE};
    launch.workDir = dir.path;
    launch.outputFile = dir / "console.txt";
    launch.env = {{"SEALWICK_TEST_PAUSE_MS", "200"}};  // passes follow one another quickly
  }
  sw::test::TempFolder dir;
  sw::test::Launch launch;
};

TEST_F(FilesInMotion, APdfStillBeingCopiedIsMarkedWhole) {
  SKIP_WITHOUT_HOST_TOOLS();
  writeFile(dir / "tasks.txt", "Forms | in | out | FILLED | 0.5\n");
  const auto [form, update] = formAndUpdate();
  const std::string src = dir / sw::test::native("in/form.pdf");
  writeFile(src, form);  // complete at its first %%EOF
  sw::test::RunningProgram bot(launch);
  {
    FileHold copy(src, FileHold::Kind::writing);  // the copy goes on
    ASSERT_TRUE(copy.held());
    ASSERT_TRUE(bot.started());
    std::this_thread::sleep_for(2s);  // several passes find it open
    EXPECT_FALSE(fs::exists(fsPath(dir / sw::test::native("out/form.pdf"))));
    EXPECT_TRUE(fs::exists(fsPath(src)));
    copy.append(update);
  }
  ASSERT_TRUE(sw::test::eventually([&] { return fs::exists(fsPath(src + ".marked")); }, 30s, 20ms));
  EXPECT_EQ(readWhole(src + ".marked"), form + update);
  EXPECT_EQ(pagesOf(dir / sw::test::native("out/form.pdf")), 4);
}

TEST_F(FilesInMotion, ATaskListBeingSavedIsReadOnlyWhenWhole) {
  SKIP_WITHOUT_HOST_TOOLS();
  const auto [form, update] = formAndUpdate();
  writeFile(dir / sw::test::native("in/form.pdf"), form + update);
  writeFile(dir / "tasks.txt", "Normal | in | out | CONFIDENTIAL | 0.");  // the 5 not yet written
  sw::test::RunningProgram bot(launch);
  {
    FileHold editor(dir / "tasks.txt", FileHold::Kind::writing);
    ASSERT_TRUE(editor.held());
    ASSERT_TRUE(bot.started());
    std::this_thread::sleep_for(1s);  // several passes find it open
    EXPECT_FALSE(fs::exists(fsPath(dir / "out")));  // no task read, nothing stamped
    editor.append("5\n");
  }
  const std::string out = dir / sw::test::native("out/form.pdf");
  ASSERT_TRUE(sw::test::eventually([&] { return fs::exists(fsPath(out)); }, 30s, 20ms));
  const std::string expanded = sw::test::qpdfExpanded(out);
  EXPECT_EQ(sw::test::occurrences(expanded, "/ca 0.5"), 1u) << "the stamp's opacity";
}

}  // namespace
