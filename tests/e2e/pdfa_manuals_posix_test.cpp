// Real PDF/A-3A documents: the LuaTeX manuals of Debian's texlive-luatex,
// which embed every font. Stamped, they still embed every font, the stamp's
// too, and keep their claim. The package is fetched with apt-get as a user
// would; where it cannot be, the test is skipped.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "marking/mark_pdf.h"
#include "pdf/reader.h"
#include "pdf/xmp.h"
#include "pdfstamp/font_choice.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/process.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

namespace fs = std::filesystem;

// Runs `args` in `dir` to its end; its exit code, -1 when it did not end in time.
int runIn(const std::string& dir, const std::vector<std::string>& args) {
  test::Launch launch;
  launch.args = args;
  launch.workDir = dir;
  launch.outputFile = dir + "/log";
  test::RunningProgram program(launch);
  const std::optional<int> code = program.exitCode(std::chrono::minutes(5));
  program.stop();
  return code.value_or(-1);
}

TEST(PdfAManuals, KeepTheirClaimWithEveryFontEmbedded) {
  test::TempFolder folder;
  const std::string root = folder.path;
  if (runIn(root, {"apt-get", "download", "texlive-luatex"}) != 0) {
    GTEST_SKIP() << "texlive-luatex cannot be fetched here: " << test::readWhole(root + "/log");
  }
  ASSERT_EQ(runIn(root, {"sh", "-c",
                         "dpkg-deb --fsys-tarfile texlive-luatex_*.deb | "
                         "tar -x --wildcards --strip-components=6 '*/minim*.pdf'"}),
            0)
      << test::readWhole(root + "/log");
  fs::create_directory(root + "/out");
  FontCache fonts;  // as a run keeps them
  for (const char* name : {"minim/minim.pdf", "minim-pdf/minim-pdf.pdf", "minim-xmp/minim-xmp.pdf",
                           "minim-math/minim-math.pdf"}) {
    SCOPED_TRACE(name);
    const std::string source = root + "/" + name;
    const std::string output = root + "/out/" + fs::path(name).filename().string();
    ASSERT_TRUE(test::allEmbedded(test::pdfFonts(source)));
    const std::string before = test::readWhole(source);

    std::vector<std::string> notes;
    Error e = marking::markPDF(source, output, "CONFIDENTIAL %p/%P", 0.3, &notes, &fonts);
    ASSERT_FALSE(e) << e.text();
    EXPECT_TRUE(notes.empty()) << notes.front();
    EXPECT_EQ(test::qpdfProblems(output), "");
    const std::vector<std::string> listed = test::pdfFonts(output);
    EXPECT_EQ(listed.size(), test::pdfFonts(source + ".marked").size() + 1);  // the stamp's
    EXPECT_TRUE(test::allEmbedded(listed)) << ::testing::PrintToString(listed);

    for (const std::string& bytes : {before, test::readWhole(output)}) {
      auto doc = pdf::readDocument(test::shared(bytes));
      ASSERT_TRUE(doc) << doc.error().text();
      const std::optional<std::string> xmp = pdf::metadataPacket(*doc);
      ASSERT_TRUE(xmp);
      EXPECT_EQ(pdf::pdfaPart(*xmp), 3);
      EXPECT_EQ(pdf::xmpProperty(*xmp, pdf::kPdfAIdNamespace, "conformance"), "A");
    }
    const auto text = test::runHostTool({"pdftotext", "-raw", output, "-"});
    EXPECT_NE(text.output.find("CONFIDENTIAL 1/"), std::string::npos);
  }
}

}  // namespace
}  // namespace sw::pdfstamp
