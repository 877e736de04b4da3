/*
 * Pins how parseStamp turns a text and a comma-separated description into a StampSpec, and the
 * exact error where it refuses. Accepted input is checked field by field, including the defaults
 * for settings the description leaves out. Refusals follow a fixed order: an empty text first,
 * then one with nothing to draw, and only then the description's keys and values. Some expected
 * messages also depend on which fonts are installed, because a text beyond Helvetica is looked up
 * among them.
 */
#include "pdfstamp/stamp_spec.h"

#include <gtest/gtest.h>

#include <string>

namespace sw::pdfstamp {
namespace {

constexpr const char* kDescription = "points:48, rotation:45, op:0.300000, color:#FF0000";

TEST(ParseStamp, TheProgramsDescription) {
  const auto stamp = parseStamp("  Draft  ", kDescription);
  ASSERT_TRUE(stamp) << stamp.error().text();
  // Outer spaces are kept in the text, although a text of nothing but white space is refused as
  // empty.
  EXPECT_EQ(stamp->text, "  Draft  ");
  EXPECT_EQ(stamp->font, "Helvetica");
  EXPECT_EQ(stamp->startSize, 48);
  EXPECT_EQ(stamp->rotation, 45);
  EXPECT_EQ(stamp->opacity, 0.3);
  EXPECT_EQ(stamp->renderMode, 0);
  // From here on, apart from the fill, the values are defaults that the description does not
  // mention.
  EXPECT_EQ(stamp->scale, 0.5);
  EXPECT_EQ(std::vector<double>(stamp->fill, stamp->fill + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(stamp->stroke, stamp->stroke + 3),
            (std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_TRUE(stamp->overContent);
  EXPECT_FALSE(stamp->replaceEarlier);
}

TEST(ParseStamp, KeysAreUniquePrefixesInAnyCase) {
  // Spaces around keys and values are ignored, and the ends of the ranges, opacity 0 and 1 and
  // rotation -180 and 180, are accepted. A colour's hex pairs are divided by 255, so 80 gives 128
  // / 255. In the last case both prefixes mean opacity, so 0.7 replaces 0.2.
  const struct {
    const char* description;
    int points;
    double rotation;
    double opacity;
    std::vector<double> fill;
  } cases[] = {
      {" POINTS : 12 ,ROT:-180, OPACITY:0.000000, C:#00ff80", 12, -180, 0, {0, 1, 128 / 255.0}},
      {"poi:7, r:180, op:1.000000, Color:#ABCDEF", 7, 180, 1,
       {171 / 255.0, 205 / 255.0, 239 / 255.0}},
      {"op:0.200000, opac:0.700000", 24, 0, 0.7, {0, 0, 0}},  // defaults; later pieces win
  };
  for (const auto& c : cases) {
    const auto stamp = parseStamp("Draft", c.description);
    ASSERT_TRUE(stamp) << c.description << ": " << stamp.error().text();
    EXPECT_EQ(stamp->startSize, c.points) << c.description;
    EXPECT_EQ(stamp->rotation, c.rotation) << c.description;
    EXPECT_EQ(stamp->opacity, c.opacity) << c.description;
    EXPECT_EQ(std::vector<double>(stamp->fill, stamp->fill + 3), c.fill) << c.description;
  }
}

TEST(ParseStamp, Refusals) {
  const std::string empty = "pdf: stamp text must not be empty";
  const std::string undrawable = "pdf: stamp text has no character that Helvetica can draw";
  // Worded differently from the plain "no font has" ending: here the character is missing only in
  // combination, as no single font covers it and the characters before it.
  const std::string noFontForBoth = "; no font has U+0915 together with the text before it";
  // Messages quote the value as written in the description, so 4.5 and +Inf come back unchanged.
  // Opacity errors end in a newline and the others do not; the comparison is exact, so that
  // difference counts. Cases pairing a bad text with op:50.000000 show that the text's error wins
  // over the description's. NaN is refused too, for opacity as well as rotation.
  const struct {
    std::string text;
    std::string description;
    std::string error;
  } cases[] = {
      {"", kDescription, empty},
      {" \t\r\n ", kDescription, empty},
      {" ", "op:50.000000", empty},  // the description is then not read
      // Nothing Helvetica can draw, or no line at all. No installed font has
      // the emoji U+1FAE8, nor Chinese and Devanagari in one.
      {"\U0001FAE8\U0001FAE8", kDescription, undrawable + "; no font has U+1FAE8"},
      {"\u4E2D\U0001FAE8", kDescription, undrawable + "; no font has U+1FAE8"},
      {"\u4E2D\u0915", kDescription, undrawable + noFontForBoth},
      {"\u00A0\u00AD", kDescription, undrawable},  // no glyph in WinAnsiEncoding
      {"\u3000\u200B\u2003", kDescription, undrawable},  // only spaces, in any font
      {"\x01\x7F", kDescription, undrawable},
      {"\\n \\n", kDescription, undrawable},
      {"%", kDescription, undrawable},
      {"\U0001FAE8", "op:50.000000", undrawable + "; no font has U+1FAE8"},
      // Opacity, named as the description prints it.
      {"Draft", "points:48, rotation:45, op:50.000000, color:#FF0000",
       "pdf: illegal opacity: 0.0 <= r <= 1.0, 50.000000\n"},
      {"Draft", "op:-1.000000", "pdf: illegal opacity: 0.0 <= r <= 1.0, -1.000000\n"},
      {"Draft", "op:+Inf", "pdf: illegal opacity: 0.0 <= r <= 1.0, +Inf\n"},
      {"Draft", "op:-Inf", "pdf: illegal opacity: 0.0 <= r <= 1.0, -Inf\n"},
      {"Draft", "op:NaN", "pdf: illegal opacity: 0.0 <= r <= 1.0, NaN\n"},
      {"Draft", "op:0.5x", "pdf: illegal opacity: 0.0 <= r <= 1.0, 0.5x\n"},
      // Keys.
      {"Draft", "o:0.5", "pdf: ambiguous stamp setting: o"},
      {"Draft", "p:12", "pdf: ambiguous stamp setting: p"},
      {"Draft", "fontname:Courier", "pdf: unsupported stamp setting: fontname"},
      {"Draft", "size:12", "pdf: unsupported stamp setting: size"},
      // Other values.
      {"Draft", "points:0", "pdf: illegal points: 1 <= n, 0"},
      {"Draft", "points:4.5", "pdf: illegal points: 1 <= n, 4.5"},
      {"Draft", "rotation:180.5", "pdf: illegal rotation: -180.0 <= r <= 180.0, 180.5"},
      {"Draft", "rotation:nan", "pdf: illegal rotation: -180.0 <= r <= 180.0, nan"},
      {"Draft", "color:#FF00", "pdf: illegal color: #RRGGBB, #FF00"},
      {"Draft", "color:#GG0000", "pdf: illegal color: #RRGGBB, #GG0000"},
      {"Draft", "color:red", "pdf: illegal color: #RRGGBB, red"},
  };
  for (const auto& c : cases) {
    const auto stamp = parseStamp(c.text, c.description);
    // Stops at the first accepted case, since there would be no error to read on the next line.
    ASSERT_FALSE(stamp) << c.text << " | " << c.description;
    EXPECT_EQ(stamp.error().text(), c.error) << c.text << " | " << c.description;
  }
}

// Counterparts to the refused texts: one drawable character is enough. The full stop rescues a
// no-break space, "%%" passes where a lone "%" does not, and a single backslash is drawn because
// no n follows to make it a line break.
TEST(ParseStamp, TextsWithSomethingToDraw) {
  // Undrawable characters beside drawable ones become spaces; placeholders
  // always give digits.
  for (const char* text : {"\U0001FAE8 A", "%p", "%P", "%t", "%v", "%%", "\\", "\u00A0."}) {
    EXPECT_TRUE(parseStamp(text, kDescription)) << text;
  }
}

}  // namespace
}  // namespace sw::pdfstamp
