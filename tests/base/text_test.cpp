// The two kinds of space in base: ASCII white space for file formats and
// settings, Unicode white space for text users type.
#include <gtest/gtest.h>

#include <string_view>

#include "base/ascii.h"
#include "base/utf8.h"

namespace sw {
namespace {

TEST(Text, AsciiAndUnicodeTrimsKeepTheirOwnSpaces) {
  struct Case {
    std::string_view text, ascii, unicode;
  };
  const Case cases[] = {
      {" \t a b \r\n", "a b", "a b"},
      {"\xC2\xA0" "a\xE2\x80\xA8", "\xC2\xA0" "a\xE2\x80\xA8", "a"},  // U+00A0, U+2028
      {"\xE3\x80\x80" "a b\xC2\x85", "\xE3\x80\x80" "a b\xC2\x85", "a b"},  // U+3000, U+0085
      {" \xFF ", "\xFF", "\xFF"},  // a byte that is not UTF-8 is text
      {" \xC2\xA0 ", "\xC2\xA0", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trimAscii(c.text), c.ascii) << c.text;
    EXPECT_EQ(trimWhiteSpace(c.text), c.unicode) << c.text;
  }
}

TEST(Text, SpaceSeparatorsAreTheWhiteSpaceThatTakesRoom) {
  for (char32_t c : {U' ', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u202F', U'\u205F', U'\u3000'}) {
    EXPECT_TRUE(isSpaceSeparator(c) && isWhiteSpace(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\t', U'\n', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
    EXPECT_TRUE(!isSpaceSeparator(c) && isWhiteSpace(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\u180E'}) {
    EXPECT_FALSE(isSpaceSeparator(c) || isWhiteSpace(c)) << static_cast<unsigned>(c);
  }
}

TEST(Text, CaseIsIgnoredForAsciiLettersOnly) {
  EXPECT_TRUE(equalsIgnoringCase("InFinity", "infinity"));
  EXPECT_FALSE(equalsIgnoringCase("inf", "infinity"));
  EXPECT_FALSE(equalsIgnoringCase("\xC3\x84", "\xC3\xA4"));  // Ä, ä
  EXPECT_TRUE(startsWithIgnoringCase("opacity", "OP"));
  EXPECT_FALSE(startsWithIgnoringCase("op", "opacity"));
}

}  // namespace
}  // namespace sw
