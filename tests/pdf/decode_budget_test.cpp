// What decoding may cost: the document's budget of decoded bytes, large
// Flate data measured before it is held, and parameters that do not fit an
// integer.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "pdf/filter_stages.h"
#include "pdf/filters.h"
#include "pdf/parser.h"
#include "support/pdf_builder.h"

namespace sw::pdf {
namespace {

using test::streamWith;

TEST(DecodeBudget, StopsTheDocumentOncePassedWhateverTheStreams) {
  Document doc;
  doc.source = memorySource(test::shared(std::string(1000, ' ')));
  doc.limits.decodedBudgetFloor = 5000;
  doc.limits.decodedBudgetPerFileByte = 2;  // 2000: the floor is larger
  ASSERT_EQ(decodeBudget(doc), 5000u);
  const Stream s = streamWith("<< /Filter /FlateDecode >>", flateEncode(std::string(3000, 'a')));
  ASSERT_TRUE(decodeStream(doc, s));
  EXPECT_FALSE(budgetSpent(doc));
  const std::string budgetText =
      "pdf: the streams decode to more than the budget of 5000 bytes (2 times the file's size, at "
      "least 5000); the file may be a bomb";
  auto second = decodeStream(doc, s);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().text(), budgetText);
  EXPECT_EQ(budgetSpent(doc).text(), budgetText);
  // Every stage counts: a chain whose first stage passes the rest fails too.
  Document chain;
  chain.limits.decodedBudgetFloor = 5000;
  const Stream twice = streamWith("<< /Filter [/AHx /FlateDecode] >>",
                                  asciiHexEncode(flateEncode(std::string(2000, 'a'))) + ">");
  ASSERT_TRUE(decodeStream(chain, twice));
  ASSERT_TRUE(decodeStream(chain, twice));
  EXPECT_FALSE(decodeStream(chain, twice));
  EXPECT_TRUE(budgetSpent(chain).failed());

  doc.limits.decodedBudgetPerFileByte = 6;  // 6000 for 1000 bytes of file
  EXPECT_EQ(decodeBudget(doc), 6000u);
}

// Beyond the sizes guessed at once, data is measured first; whole, cut short
// or at the limit, it comes out as the small path gives it.
TEST(DecodeBudget, LargeFlateDataComesOutWholeAndStopsAtTheLimit) {
  std::mt19937 random(5);
  std::string text(17 << 20, '\0');
  for (char& c : text) c = static_cast<char>('a' + random() % 4);
  const std::string packed = flateEncode(text);
  auto whole = flateDecode(packed, text.size());
  ASSERT_TRUE(whole) << whole.error().text();
  EXPECT_TRUE(*whole == text);
  auto shorter = flateDecode(packed, text.size() - 1);
  ASSERT_FALSE(shorter);
  EXPECT_EQ(shorter.error().kind(), ErrorKind::limit);
  // Cut short: what the complete blocks hold, as zlib inflates it.
  auto cut = flateDecode(std::string_view(packed).substr(0, packed.size() / 2), text.size());
  ASSERT_TRUE(cut) << cut.error().text();
  EXPECT_GT(cut->size(), text.size() / 4);
  EXPECT_TRUE(*cut == test::inflate(std::string_view(packed).substr(0, packed.size() / 2)));
}

TEST(DecodeBudget, ParametersBeyondAnIntegerAreTheFilesError) {
  Document doc;
  const std::string data = flateEncode(std::string(64, 'a'));
  for (const char* dict :
       {"<< /Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 8888888888888888888888.0 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor -1000000000000000000000000.5 >> >>",
        "<< /Filter /FlateDecode /DecodeParms << /Predictor 2 /Colors 9223372036854775808.0 >> >>",
        "<< /Filter /LZWDecode /DecodeParms << /EarlyChange 99999999999999999999 >> >>"}) {
    auto r = decodeStream(doc, streamWith(dict, data));
    ASSERT_FALSE(r) << dict;
    EXPECT_EQ(r.error().kind(), ErrorKind::damaged) << r.error().text();
    EXPECT_TRUE(r.error().text().starts_with("/DecodeParms /")) << r.error().text();
    Stream s = streamWith(dict, "");
    EXPECT_TRUE(encodeStream(doc, s, "abc").failed()) << dict;
  }
  // A real within range is cut to its integer part, as before.
  auto r = decodeStream(doc, streamWith("<< /Filter /FlateDecode /DecodeParms << /Predictor 1.9 >> >>", data));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::string(64, 'a'));
}

}  // namespace
}  // namespace sw::pdf
