/*
 * Damages small documents built in memory, runs checkAndRepair on them and compares the error text
 * or the repaired objects. Faults that leave the catalog or pages unusable end in an error, while
 * wrong links, counts, types and outlines are mended in place and the call succeeds. Objects are
 * addressed by the fixed numbers pagesDocument gives them, so a change to its numbering breaks
 * these tests. An Error converts to true when it holds a failure, hence ASSERT_FALSE for a
 * successful repair.
 */
#include "pdf/check.h"

#include <gtest/gtest.h>

#include <functional>

#include "pdf/pages.h"
#include "support/pdf_builder.h"

namespace sw::pdf {
namespace {

using test::dictOf;
using test::pagesDocument;

// pagesDocument(2): catalog 1, root 2, font 3, contents 4 and 6, pages 5 and 7.
Dict& dictAt(Document& doc, uint32_t num) { return *doc.find({num, 0})->dict(); }

TEST(Check, RefusesBrokenStructure) {
  struct Case {
    const char* name;
    std::function<void(Document&)> damage;
    const char* error;
  };
  // Page attributes set on root node 2 are inherited, yet the error names the page that receives
  // them: the real /Rotate there is reported for page 1. Pages are counted from one, so object 7
  // is page 2.
  const Case cases[] = {
      {"no catalog", [](Document& d) { d.trailer.set("Root", Ref{99, 0}); },
       "pdf: the document has no catalog"},
      {"no /Pages", [](Document& d) { dictAt(d, 1).erase("Pages"); },
       "pdf: the catalog has no /Pages entry"},
      {"/Pages a number", [](Document& d) { dictAt(d, 1).set("Pages", 2); },
       "pdf: the catalog's /Pages is not a page tree"},
      {"/Pages a page", [](Document& d) { dictAt(d, 1).set("Pages", Ref{5, 0}); },
       "pdf: the catalog's /Pages is not a page tree node"},
      {"/Kids not an array", [](Document& d) { dictAt(d, 2).set("Kids", Ref{5, 0}); },
       "pdf: page tree node 2 0 has no /Kids array"},
      {"kid a number", [](Document& d) { dictAt(d, 2).set("Kids", Array{Ref{5, 0}, 7}); },
       "pdf: page tree node 2 0 has a /Kids entry that is not a page"},
      {"kid missing", [](Document& d) { dictAt(d, 2).set("Kids", Array{Ref{5, 0}, Ref{99, 0}}); },
       "pdf: page tree object 99 0 is missing or not a dictionary"},
      {"cycle",
       [](Document& d) {
         // The walk goes from 2 to the new node and back to 2, and the error names the object met
         // for the second time. The new node can only be built first because its kid, 2 0, exists
         // already.
         Ref node = *d.add(dictOf({{"Type", makeName("Pages")}, {"Kids", Array{Ref{2, 0}}}}));
         dictAt(d, 2).set("Kids", Array{Ref{5, 0}, node});
       },
       "pdf: page tree object 2 0 is reached twice"},
      {"too deep",
       [](Document& d) {
         // Built from the bottom up: page 5 is wrapped in 120 nested nodes, which passes the limit
         // of 100 levels without any object being reached twice.
         Ref below{5, 0};
         for (int i = 0; i < 120; ++i) below = *d.add(dictOf({{"Kids", Array{below}}}));
         dictAt(d, 2).set("Kids", Array{below});
       },
       "pdf: page tree deeper than 100 levels"},
      {"no /MediaBox", [](Document& d) { dictAt(d, 5).erase("MediaBox"); },
       "pdf: page 1 (object 5 0): /MediaBox is missing or not a rectangle"},
      {"/MediaBox of three", [](Document& d) { dictAt(d, 7).set("MediaBox", Array{0, 0, 5}); },
       "pdf: page 2 (object 7 0): /MediaBox is missing or not a rectangle"},
      {"/CropBox of names", [](Document& d) { dictAt(d, 7).set("CropBox", Array{0, 0, 5, makeName("x")}); },
       "pdf: page 2 (object 7 0): /CropBox is not a rectangle"},
      {"/Rotate a real", [](Document& d) { dictAt(d, 2).set("Rotate", 90.0); },
       "pdf: page 1 (object 5 0): /Rotate is not an integer"},
      {"inherited /Resources an array",
       [](Document& d) {
         // The page's own entry has to go first, since it would hide the one on the root and the
         // bad array would not be looked at.
         dictAt(d, 5).erase("Resources");
         dictAt(d, 2).set("Resources", Array{});
       },
       "pdf: page 1 (object 5 0): /Resources is not a dictionary"},
      {"/Contents a number", [](Document& d) { dictAt(d, 7).set("Contents", 3); },
       "pdf: page 2 (object 7 0): /Contents is neither a stream nor an array"},
  };
  for (const Case& c : cases) {
    // A fresh document for each case, because both the damage and the check change it.
    Document doc = pagesDocument(2);
    c.damage(doc);
    EXPECT_EQ(checkAndRepair(doc).text(), c.error) << c.name;
  }
}

TEST(Check, RepairsThePageTreeAsItWalks) {
  Document doc = pagesDocument(2);
  // This reference is used again after the repair has added objects, so the test relies on the
  // object table keeping references to its entries valid.
  Dict& root = dictAt(doc, 2);
  root.set("Parent", Ref{5, 0});  // a root has no parent
  root.set("Count", 7);
  root.set("MediaBox", Array{0, 0, 200, 200});
  root.set("Resources", dictOf({{"Font", Dict{}}}));
  dictAt(doc, 5).erase("MediaBox");                   // inherited from the root
  dictAt(doc, 5).set("Resources", Ref{99, 0});        // null: the root's is inherited
  dictAt(doc, 7).set("Parent", Ref{5, 0});            // wrong parent
  dictAt(doc, 7).erase("Type");
  // Copied after the two lines above, so the direct page carries the wrong /Parent and the missing
  // /Type as well.
  Dict direct = dictAt(doc, 7);                       // a page written inside /Kids
  root.set("Kids", Array{Ref{5, 0}, Ref{7, 0}, direct, Ref{5, 0}});  // page 5 twice

  // The second call runs only when the assertion fails, to print the error. On success the
  // document has been through one repair.
  ASSERT_FALSE(checkAndRepair(doc)) << checkAndRepair(doc).text();
  Result<std::vector<Ref>> pages = pageList(doc);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 4u);
  EXPECT_EQ((*pages)[0], (Ref{5, 0}));
  EXPECT_EQ((*pages)[1], (Ref{7, 0}));
  EXPECT_NE((*pages)[3], (Ref{5, 0}));  // the second listing became its own page
  // The page made for the second listing still refers to contents 4, so it shows the same content
  // as page 5 without a copy of the stream.
  EXPECT_EQ(*doc.find((*pages)[3])->as<Dict>()->get("Contents"), Object(Ref{4, 0}));
  for (Ref page : *pages) {
    EXPECT_EQ(*doc.find(page)->as<Dict>()->get("Parent"), Object(Ref{2, 0}));
    EXPECT_TRUE(doc.find(page)->as<Dict>()->get("Type")->isName("Page"));
  }
  EXPECT_EQ(root.get("Parent"), nullptr);
  // The stored 7 is replaced by the pages found: two references, the direct page and the repeated
  // page make 4.
  EXPECT_EQ(*root.get("Count"), Object(4));
  EXPECT_EQ(dictAt(doc, 5).get("Resources"), nullptr);
  Ref where{};
  // With the null entry gone from page 5 the lookup climbs to its parent and reports the holder
  // through the last argument, here the root node 2.
  ASSERT_NE(inheritedAttribute(doc, {5, 0}, "Resources", &where), nullptr);
  EXPECT_EQ(where, (Ref{2, 0}));
}

TEST(Check, DropsAnInformationDictionaryOfTheWrongType) {
  // One standard key with a value of the wrong type costs the whole dictionary, whereas a key of
  // the file's own, such as /Custom, may hold a number.
  const std::pair<Object, bool> cases[] = {
      {dictOf({{"Title", makeString("ok")}, {"Trapped", makeName("False")}, {"Custom", 5}}), true},
      {dictOf({{"Title", 12}}), false},
      {dictOf({{"CreationDate", makeName("yesterday")}}), false},
      {dictOf({{"Trapped", makeString("no")}}), false},
      {Object(Array{}), false},
  };
  for (const auto& [info, kept] : cases) {
    Document doc = pagesDocument(1);
    doc.trailer.set("Info", *doc.add(info));
    ASSERT_FALSE(checkAndRepair(doc));
    EXPECT_EQ(doc.trailer.get("Info") != nullptr, kept);
  }
}

TEST(Check, CompletesAOneElementIdentifier) {
  Document doc = pagesDocument(1);
  // The single string is used for both halves, since an identifier is a pair: [abc] becomes [abc
  // abc].
  doc.trailer.set("ID", Array{makeString("abc")});
  ASSERT_FALSE(checkAndRepair(doc));
  EXPECT_EQ(*doc.trailer.get("ID"), Object(Array{makeString("abc"), makeString("abc")}));
}

TEST(Check, RemovesOutlinesThatAreNotADictionary) {
  Document doc = pagesDocument(1);
  // The entry is removed and the check still succeeds; a broken outline does not make the document
  // unusable.
  dictAt(doc, 1).set("Outlines", *doc.add(Object(Array{})));
  ASSERT_FALSE(checkAndRepair(doc));
  EXPECT_EQ(dictAt(doc, 1).get("Outlines"), nullptr);
}

TEST(Check, RelinksDamagedOutlines) {
  Document doc = pagesDocument(1);
  Ref outlines = *doc.add(Dict{});
  // Items start with a /Parent that is neither the outline root nor another item, and without
  // /Prev, so right values found afterwards must come from the repair.
  auto item = [&](const char* title) {
    return *doc.add(dictOf({{"Title", makeString(title)}, {"Parent", Ref{5, 0}}}));
  };
  Ref a = item("a"), b = item("b"), c = item("c"), child = item("child");
  dictAt(doc, a.num).set("Next", b);
  dictAt(doc, b.num).set("Next", c);
  dictAt(doc, c.num).set("Next", a);  // a loop back to the first item
  dictAt(doc, b.num).set("First", child);
  dictAt(doc, b.num).set("Count", 9);  // open, with one visible child
  dictAt(doc, child.num).set("First", Ref{99, 0});  // missing
  dictAt(doc, child.num).set("Count", -3);
  // Filled in last because it needs the number of item a. /Last and /Count are wrong on purpose:
  // they describe an outline of one item.
  doc.objects[outlines.num].obj = dictOf({{"First", a}, {"Last", a}, {"Count", 1}});
  dictAt(doc, 1).set("Outlines", outlines);

  ASSERT_FALSE(checkAndRepair(doc));
  Dict& root = dictAt(doc, outlines.num);
  // /First and the /Next links are what the repair follows. It cuts the chain at c, where the next
  // step would return to a, and derives /Last, /Prev and /Parent from that walk.
  EXPECT_EQ(*root.get("First"), Object(a));
  EXPECT_EQ(*root.get("Last"), Object(c));
  EXPECT_EQ(*root.get("Count"), Object(4));  // a, b, child, c
  EXPECT_EQ(dictAt(doc, c.num).get("Next"), nullptr);
  EXPECT_EQ(*dictAt(doc, c.num).get("Prev"), Object(b));
  EXPECT_EQ(dictAt(doc, a.num).get("Prev"), nullptr);
  EXPECT_EQ(*dictAt(doc, a.num).get("Parent"), Object(outlines));
  EXPECT_EQ(*dictAt(doc, child.num).get("Parent"), Object(b));
  // The positive 9 marks b as open, so it stays positive and becomes the one visible child. The
  // child's own /First leads nowhere, so it loses both that entry and its -3.
  EXPECT_EQ(*dictAt(doc, b.num).get("Count"), Object(1));
  EXPECT_EQ(dictAt(doc, child.num).get("First"), nullptr);
  EXPECT_EQ(dictAt(doc, child.num).get("Count"), nullptr);
}

}  // namespace
}  // namespace sw::pdf
