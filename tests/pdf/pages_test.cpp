/*
 * Checks how the page tree is walked downwards to list pages and upwards to find inherited
 * attributes. The tests share one hand-made Document with objects and a trailer but no file text,
 * so no parsing takes part. Its tree nests a node inside the root and gives several levels a
 * /MediaBox, which makes both the page order and the choice of the nearest value visible. The
 * refusal test rewires /Kids or /Parent in a newly built document for each fault.
 */
#include "pdf/pages.h"

#include <gtest/gtest.h>

#include "support/pdf_builder.h"

namespace sw::pdf {
namespace {

using test::dictOf;

// root 2 -> [node 3 -> [page 4, page 5], page 6]
Document nestedDocument() {
  Document doc;
  doc.objects[1] = {0, dictOf({{"Type", makeName("Catalog")}, {"Pages", Ref{2, 0}}})};
  doc.objects[2] = {0, dictOf({{"Type", makeName("Pages")}, {"Kids", Array{Ref{3, 0}, Ref{6, 0}}},
                               {"MediaBox", Array{0, 0, 100, 100}},
                               {"Resources", Ref{7, 0}}})};
  doc.objects[3] = {0, dictOf({{"Type", makeName("Pages")}, {"Parent", Ref{2, 0}},
                               {"Kids", Array{Ref{4, 0}, Ref{5, 0}}},
                               {"MediaBox", Array{0, 0, 300, 300}}})};
  // Page 4 has no box or resources of its own, so both lookups on it must climb.
  doc.objects[4] = {0, dictOf({{"Type", makeName("Page")}, {"Parent", Ref{3, 0}}})};
  doc.objects[5] = {0, dictOf({{"Type", makeName("Page")}, {"Parent", Ref{3, 0}},
                               {"MediaBox", Array{0, 0, 500, 500}}})};
  doc.objects[6] = {0, dictOf({{"Type", makeName("Page")}, {"Parent", Ref{2, 0}}})};
  doc.objects[7] = {0, Object(Dict{})};
  doc.trailer.set("Root", Ref{1, 0});
  return doc;
}

TEST(Pages, ListsPagesInDocumentOrder) {
  Document doc = nestedDocument();
  Result<std::vector<Ref>> pages = pageList(doc);
  ASSERT_TRUE(pages);
  EXPECT_EQ(*pages, (std::vector<Ref>{{4, 0}, {5, 0}, {6, 0}}));
}

TEST(Pages, InheritedAttributeIsTheNearestAndSaysWhereItLives) {
  Document doc = nestedDocument();
  struct Case {
    uint32_t page;
    const char* key;
    int width;  // of the /MediaBox found; 0 for none
    uint32_t where;
  };
  const Case cases[] = {
      {4, "MediaBox", 300, 3}, {5, "MediaBox", 500, 5}, {6, "MediaBox", 100, 2},
      {4, "Resources", 0, 2},  {6, "Rotate", 0, 0},
  };
  for (const Case& c : cases) {
    // Cleared for each case: the /Rotate lookup expects number 0, which a hit from an earlier case
    // would hide.
    Ref where{};
    const Object* value = inheritedAttribute(doc, {c.page, 0}, c.key, &where);
    EXPECT_EQ(where.num, c.where) << c.page << c.key;
    if (c.width) {
      ASSERT_NE(value, nullptr);
      EXPECT_EQ((*value->as<Array>())[2], Object(c.width));
    } else if (c.where) {
      EXPECT_EQ(*value, Object(Ref{7, 0}));  // as stored: the caller resolves it
    } else {
      EXPECT_EQ(value, nullptr);
    }
  }
}

TEST(Pages, RefusesAPageTreeThatIsNotATree) {
  Document twice = nestedDocument();
  // Page 4 is now a child of both node 3 and the root.
  twice.find({2, 0})->as<Dict>()->set("Kids", Array{Ref{3, 0}, Ref{4, 0}});
  EXPECT_EQ(pageList(twice).error().text(), "pdf: page tree object 4 0 is reached twice");

  Document cycle = nestedDocument();
  // The root leads to node 3 and node 3 back to the root.
  cycle.find({3, 0})->as<Dict>()->set("Kids", Array{Ref{2, 0}});
  EXPECT_EQ(pageList(cycle).error().text(), "pdf: page tree object 2 0 is reached twice");

  Document parentLoop = nestedDocument();  // a /Parent loop ends at the depth limit
  parentLoop.find({2, 0})->as<Dict>()->set("Parent", Ref{3, 0});
  EXPECT_EQ(inheritedAttribute(parentLoop, {4, 0}, "Rotate"), nullptr);
}

}  // namespace
}  // namespace sw::pdf
