/*
 * Builds small documents in memory, runs prepareOutput on them and looks at what is left. The
 * accepted documents are then written out, and the resulting bytes are searched for marker texts
 * before qpdf checks the file. The refused one is judged by its error text and its untouched
 * trailer.
 */
#include "pdfstamp/prepare_output.h"

#include <gtest/gtest.h>

#include <string>

#include "pdf/writer.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"

namespace sw::pdfstamp {
namespace {

using pdf::makeName;
using pdf::makeString;
using test::dictOf;

// A fixed time keeps the runs independent of the clock.
constexpr std::time_t kNow = 1700000000;

// Usage-rights signatures go with their /Perms entries; /DocMDP stays, and
// so does nothing of the catalog's /Version.
TEST(PrepareOutput, DropsUsageRightsSignaturesAndTheVersion) {
  SKIP_WITHOUT_HOST_TOOLS();
  // Without DocMDP, removing both usage-rights entries leaves /Perms with nothing, and the whole
  // entry must go.
  for (bool withDocMdp : {false, true}) {
    pdf::Document doc = test::pagesDocument(1);
    // Each signature carries a text of its own, so the output shows which objects were written.
    pdf::Ref ur3 =
        *doc.add(dictOf({{"Type", makeName("Sig")}, {"Filter", makeName("Adobe.PPKLite")}}));
    pdf::Ref ur = *doc.add(dictOf({{"Type", makeName("Sig")}, {"Contents", makeString("old")}}));
    pdf::Ref mdp = *doc.add(dictOf({{"Type", makeName("Sig")}, {"Contents", makeString("mdp")}}));
    pdf::Dict perms = dictOf({{"UR3", ur3}, {"UR", ur}});
    if (withDocMdp) perms.set("DocMDP", mdp);
    doc.catalog()->set("Perms", *doc.add(perms));
    doc.catalog()->set("Version", makeName("1.7"));
    // An Error converts to true on failure, so false means success.
    ASSERT_FALSE(prepareOutput(doc, kNow, 1234));
    Result<std::string> pdf = pdf::writeDocument(doc, {});
    ASSERT_TRUE(pdf) << pdf.error().text();
    // This also covers /UR3, which starts with the same characters.
    EXPECT_EQ(pdf->find("/UR"), std::string::npos);
    EXPECT_EQ(pdf->find("Adobe.PPKLite"), std::string::npos);
    EXPECT_EQ(pdf->find("(old)"), std::string::npos);
    EXPECT_EQ(pdf->find("(mdp)") != std::string::npos, withDocMdp);
    EXPECT_EQ(pdf->find("/Perms") != std::string::npos, withDocMdp);
    EXPECT_EQ(pdf->find("/Version"), std::string::npos);
    EXPECT_NE(pdf->find("/ModDate"), std::string::npos);
    EXPECT_NE(pdf->find("/ID"), std::string::npos);
    EXPECT_EQ(test::qpdfProblemsOf(*pdf), "");
  }
}

TEST(PrepareOutput, RefusesWhatTheWriterRefusesAndChangesNothing) {
  // A new document has no /Root.
  pdf::Document noRoot;
  EXPECT_EQ(prepareOutput(noRoot, kNow, 0).text(),
            "pdf: the trailer's /Root is not a reference to a catalog");
  EXPECT_TRUE(noRoot.trailer.empty());
}

}  // namespace
}  // namespace sw::pdfstamp
