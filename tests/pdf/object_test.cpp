#include "pdf/document.h"

#include <gtest/gtest.h>

namespace sw::pdf {
namespace {

TEST(Dict, KeepsKeysSortedByBytes) {
  Dict d;
  d.set("Type", makeName("Page"));
  d.set("MediaBox", Object(Array{0, 0, 595, 842}));
  d.set("B", Object(1));
  d.set("Type", makeName("Pages"));
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d.entries()[0].first, "B");
  EXPECT_EQ(d.entries()[1].first, "MediaBox");
  EXPECT_TRUE(d.get("Type")->isName("Pages"));
  EXPECT_TRUE(d.erase("B"));
  EXPECT_FALSE(d.erase("B"));
  EXPECT_EQ(d.get("B"), nullptr);
}

TEST(Document, ResolvesReferencesAndAddsObjects) {
  Document doc;
  Ref a = doc.add(Object(42));
  Ref b = doc.add(Object(a));
  EXPECT_EQ(a.num, 1u);
  EXPECT_EQ(b.num, 2u);
  EXPECT_EQ(*doc.resolve(Object(b)).as<int64_t>(), 42);
  EXPECT_TRUE(doc.resolve(Object(Ref{9, 0})).isNull());
  doc.objects[3] = {0, Object(Ref{3, 0})};  // a reference to itself ends at the depth limit
  EXPECT_TRUE(doc.resolve(Object(Ref{3, 0})).isNull());
}

TEST(Document, RefusesToAddPastTheHighestObjectNumber) {
  Document doc;
  doc.objects[UINT32_MAX] = {0, Object(7)};
  EXPECT_THROW(doc.add(Object(8)), ObjectNumbersExhausted);
  EXPECT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(*doc.objects.at(UINT32_MAX).obj.as<int64_t>(), 7);
}

TEST(Stream, OwnedDataSurvivesCopies) {
  Stream s;
  s.setData("hello");
  Stream copy = s;
  s.setData("other");
  EXPECT_EQ(copy.data, "hello");
  EXPECT_EQ(s.data, "other");
}

}  // namespace
}  // namespace sw::pdf
