/*
 * Runs optimiseDocument on small documents built in memory and checks which objects survive and
 * where references then point. Equal fonts and images must become one, while equal contents and
 * resource dictionaries stay apart. A document without pages is left as it is, but a form font
 * that cannot be resolved is an error with or without pages. The merge test also writes the result
 * out and has qpdf check it.
 */
#include "pdf/optimise.h"

#include <gtest/gtest.h>

#include "pdf/writer.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"

namespace sw::pdf {
namespace {

using test::dictOf;
using test::pagesDocument;
using test::streamOf;

// pagesDocument(4): catalog 1, root 2, pages 5, 7, 9 and 11 with contents 4, 6, 8 and 10.
Dict& pageResources(Document& doc, uint32_t page) {
  // The page must hold /Resources directly, not through a reference. The result refers into the
  // document, so changes made through it take effect there.
  return *doc.find({page, 0})->as<Dict>()->get("Resources")->as<Dict>();
}

// Every call adds a new font program, descriptor and font, so two equal fonts share no object and
// can be matched only by following their references. /Length1 is 18, the length of the program
// text.
Ref addFont(Document& doc, int firstChar) {
  Ref file = *doc.add(streamOf("font program bytes", dictOf({{"Length1", 18}})));
  Ref descriptor = *doc.add(dictOf({{"Type", makeName("FontDescriptor")},
                                   {"FontName", makeName("Demo")},
                                   {"FontFile", file}}));
  return *doc.add(dictOf({{"Type", makeName("Font")},
                         {"Subtype", makeName("Type1")},
                         {"BaseFont", makeName("Demo")},
                         {"FirstChar", firstChar},
                         {"FontDescriptor", descriptor}}));
}

// Two pixels by one at 8 bits of grey need 2 bytes, which is why the callers pass two characters.
Ref addImage(Document& doc, std::string data) {
  return *doc.add(streamOf(std::move(data), dictOf({{"Type", makeName("XObject")},
                                                   {"Subtype", makeName("Image")},
                                                   {"Width", 2},
                                                   {"Height", 1},
                                                   {"ColorSpace", makeName("DeviceGray")},
                                                   {"BitsPerComponent", 8}})));
}

TEST(Optimise, MergesEqualFontsAndImagesOnly) {
  // The qpdf check at the end needs the host tools.
  SKIP_WITHOUT_HOST_TOOLS();
  Document doc = pagesDocument(4);
  Ref fonts[] = {addFont(doc, 32), addFont(doc, 32), addFont(doc, 33), addFont(doc, 32)};
  Ref images[] = {addImage(doc, "ab"), addImage(doc, "ab"), addImage(doc, "ac"), addImage(doc, "ab")};
  Ref length = *doc.add(Object(2));  // /Length, direct or not, is no difference
  doc.find(images[1])->as<Stream>()->dict.set("Length", length);
  Ref sharedResources = *doc.add(dictOf({{"Font", dictOf({{"F1", fonts[0]}})}}));
  uint32_t pages[] = {5, 7, 9, 11};
  for (int i = 0; i < 4; ++i) {
    pageResources(doc, pages[i]).set("Font", dictOf({{"F1", fonts[i]}}));
    pageResources(doc, pages[i]).set("XObject", dictOf({{"Im1", images[i]}}));
    // A page's contents have the number just below its own, 4 for page 5. All four get the same
    // data, to show that equal contents are not merged.
    doc.find({pages[i] - 1, 0})->as<Stream>()->setData("same content");
  }
  // This replaces the direct dictionary set in the loop, so nothing refers to fonts[3] and
  // images[3] any more, and pageResources no longer suits page 11.
  doc.find({11, 0})->as<Dict>()->set("Resources", sharedResources);  // equal to page 5's, not merged
  Ref sharedResources2 = *doc.add(*doc.find(sharedResources));
  // The copy needs a reference from somewhere, so that its survival is that of an object in use.
  doc.find({9, 0})->as<Dict>()->set("Extra", sharedResources2);
  doc.find({1, 0})->as<Dict>()->set("PieceInfo", dictOf({{"App", Dict{}}}));

  // The returned error is false on success.
  ASSERT_FALSE(optimiseDocument(doc));
  auto fontOn = [&](uint32_t page) { return *pageResources(doc, page).get("Font")->as<Dict>()->get("F1"); };
  auto imageOn = [&](uint32_t page) { return *pageResources(doc, page).get("XObject")->as<Dict>()->get("Im1"); };
  // The first of the equal objects is the one kept, and references to the others are changed to
  // it.
  EXPECT_EQ(fontOn(7), Object(fonts[0]));  // equal in every entry, through its descriptor
  EXPECT_EQ(fontOn(9), Object(fonts[2]));  // differs in /FirstChar
  EXPECT_EQ(imageOn(7), Object(images[0]));
  EXPECT_EQ(imageOn(9), Object(images[2]));  // other data
  EXPECT_EQ(doc.find(fonts[1]), nullptr);
  EXPECT_EQ(doc.find(images[1]), nullptr);
  EXPECT_EQ(doc.find(images[3]), nullptr);
  EXPECT_EQ(*doc.find(sharedResources)->as<Dict>()->get("Font")->as<Dict>()->get("F1"), Object(fonts[0]));
  EXPECT_NE(doc.find(sharedResources2), nullptr);  // resource dictionaries stay as they are
  for (uint32_t content : {4u, 6u, 8u, 10u}) EXPECT_NE(doc.find({content, 0}), nullptr);
  EXPECT_EQ(doc.find({1, 0})->as<Dict>()->get("PieceInfo"), nullptr);

  Result<std::string> pdf = writeDocument(doc, {});
  ASSERT_TRUE(pdf);
  size_t copies = 0;
  // The search finds the programs only because the writer, with default options, leaves this
  // stream data uncompressed.
  for (size_t at = pdf->find("font program bytes"); at != std::string::npos; at = pdf->find("font program bytes", at + 1)) ++copies;
  // The programs of fonts[0] and fonts[2] are equal as well, yet both stay: the fonts differ, and
  // their streams are not merged on their own.
  EXPECT_EQ(copies, 2u);  // of the four, those of the two fonts kept
  EXPECT_EQ(test::qpdfProblemsOf(*pdf), "");
}

TEST(Optimise, LeavesADocumentWithoutPagesAlone) {
  Document doc = pagesDocument(0);
  Ref a = addFont(doc, 32), b = addFont(doc, 32);
  doc.find({1, 0})->as<Dict>()->set("PieceInfo", dictOf({{"App", Dict{}}}));
  // With both fonts in use from the catalog, the second would be a candidate for merging if there
  // were pages.
  doc.find({1, 0})->as<Dict>()->set("Fonts", Array{a, b});
  ASSERT_FALSE(optimiseDocument(doc));
  EXPECT_NE(doc.find(b), nullptr);
  EXPECT_NE(doc.find({1, 0})->as<Dict>()->get("PieceInfo"), nullptr);
}

TEST(Optimise, FormDefaultFontsMustResolve) {
  // With 0 pages the other steps are skipped, but this check must still run.
  for (int pages : {0, 1}) {
    Document doc = pagesDocument(pages);
    Ref helv = *doc.add(dictOf({{"Type", makeName("Font")}, {"BaseFont", makeName("Helvetica")}}));
    // No object 99 exists, so /ZaDb leads nowhere, while /Helv resolves; the message must name the
    // right one.
    Dict fonts = dictOf({{"Helv", helv}, {"ZaDb", Ref{99, 0}}});
    doc.find({1, 0})->as<Dict>()->set("AcroForm", dictOf({{"DR", dictOf({{"Font", fonts}})}}));
    EXPECT_EQ(optimiseDocument(doc).text(), "pdf: the form's default font /ZaDb cannot be resolved");
    fonts.erase("ZaDb");
    // The catalog holds its own copy of the fonts, so erasing the entry takes effect only once
    // /AcroForm is set again.
    doc.find({1, 0})->as<Dict>()->set("AcroForm", dictOf({{"DR", dictOf({{"Font", fonts}})}}));
    EXPECT_FALSE(optimiseDocument(doc));
  }
}

}  // namespace
}  // namespace sw::pdf
