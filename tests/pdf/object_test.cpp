#include "pdf/document.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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
  Ref a = *doc.add(Object(42));
  Ref b = *doc.add(Object(a));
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
  auto added = doc.add(Object(8));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text(), "pdf: no object number left for a new object");
  EXPECT_EQ(added.error().kind(), ErrorKind::limit);
  EXPECT_EQ(doc.objects.size(), 1u);
  EXPECT_EQ(*doc.objects.at(UINT32_MAX).obj.as<int64_t>(), 7);
}

TEST(Document, CountsTheMemoryOfItsObjectsAgainstTheLimit) {
  Document doc;
  // Longer texts, more entries and stream data made anew cost more; data
  // left in the file costs nothing, whatever its size.
  Stream viewed;
  viewed.input = InputData{0, 1000, std::nullopt, 0};
  Stream made;
  made.setData(std::string(1000, 'x'));
  EXPECT_EQ(doc.bytesOf(Object(viewed)), doc.bytesOf(Object(Dict{})));
  EXPECT_GT(doc.bytesOf(Object(made)), doc.bytesOf(Object(viewed)) + 1000);
  EXPECT_EQ(doc.bytesOf(makeName("Short")), doc.bytesOf(Object(1)));
  EXPECT_GT(doc.bytesOf(makeName(std::string(100, 'n'))), doc.bytesOf(makeName("Short")) + 100);
  EXPECT_GT(doc.bytesOf(Object(Array{1, 2, 3})), 3 * doc.bytesOf(Object(1)));

  // An object stored again in place of another counts once.
  doc.limits.maxObjectBytes = 10000;
  const Object big(Array(40, Object(1)));
  ASSERT_FALSE(doc.store(1, {0, big}));
  const uint64_t once = doc.objectBytes;
  ASSERT_FALSE(doc.store(1, {0, big}));
  EXPECT_EQ(doc.objectBytes, once);

  // What grew in place is measured from before; what shrank adds nothing.
  const uint64_t before = doc.bytesOf(big);
  Object grown = big;
  grown.as<Array>()->resize(60, Object(1));
  EXPECT_EQ(doc.growthSince(before, grown), doc.bytesOf(grown) - before);
  EXPECT_EQ(doc.growthSince(before, Object(1)), 0u);

  // Past the limit: store, add and charge name it, and add adds nothing.
  const std::string limitText =
      "pdf: the document's objects take more than the 10000 bytes of memory allowed for them";
  EXPECT_EQ(doc.store(2, {0, Object(Array(200, Object(1)))}).text(), limitText);
  const size_t count = doc.objects.size();
  auto added = doc.add(big);
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().text(), limitText);
  EXPECT_EQ(added.error().kind(), ErrorKind::limit);
  EXPECT_EQ(doc.objects.size(), count);
  EXPECT_EQ(doc.charge(1).text(), limitText);

  // Reading afresh starts the count again.
  doc.clearObjects();
  EXPECT_TRUE(doc.objects.empty());
  EXPECT_EQ(doc.objectBytes, 0u);
  EXPECT_TRUE(doc.add(big));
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
