#include "pdfstamp/stamp_spec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace sw::pdfstamp {
namespace {

constexpr const char* kDescription = "points:48, rotation:45, op:0.300000, color:#FF0000";

TEST(ParseStamp, TheProgramsDescription) {
  const auto stamp = parseStamp("  Draft  ", kDescription);
  ASSERT_TRUE(stamp) << stamp.error().text();
  EXPECT_EQ(stamp->text, "  Draft  ");
  EXPECT_EQ(stamp->font, "Helvetica");
  EXPECT_EQ(stamp->startSize, 48);
  EXPECT_EQ(stamp->rotation, 45);
  EXPECT_EQ(stamp->opacity, 0.3);
  EXPECT_EQ(stamp->renderMode, 0);
  EXPECT_EQ(stamp->scale, 0.5);
  EXPECT_EQ(std::vector<double>(stamp->fill, stamp->fill + 3), (std::vector<double>{1, 0, 0}));
  EXPECT_EQ(std::vector<double>(stamp->stroke, stamp->stroke + 3),
            (std::vector<double>{0.5, 0.5, 0.5}));
  EXPECT_TRUE(stamp->overContent);
  EXPECT_FALSE(stamp->replaceEarlier);
}

TEST(ParseStamp, KeysAreUniquePrefixesInAnyCase) {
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
  const std::string noFontForBoth = "; no font has U+0915 together with the text before it";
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
    ASSERT_FALSE(stamp) << c.text << " | " << c.description;
    EXPECT_EQ(stamp.error().text(), c.error) << c.text << " | " << c.description;
  }
}

TEST(ParseStamp, TextsWithSomethingToDraw) {
  // Undrawable characters beside drawable ones become spaces; placeholders
  // always give digits.
  for (const char* text : {"\U0001FAE8 A", "%p", "%P", "%t", "%v", "%%", "\\", "\u00A0."}) {
    EXPECT_TRUE(parseStamp(text, kDescription)) << text;
  }
}

StampSpec programStamp(const std::string& text) {
  auto stamp = parseStamp(text, kDescription);
  EXPECT_TRUE(stamp) << text;
  return stamp ? *stamp : StampSpec{};
}

// The literal strings of the content's lines, in order.
std::vector<std::string> contentLines(const std::string& content) {
  std::vector<std::string> lines;
  for (size_t at = 0; (at = content.find(" Tr (", at)) != std::string::npos;) {
    at += 5;
    const size_t end = content.find(") Tj ET ", at);
    lines.push_back(content.substr(at, end - at));
  }
  return lines;
}

TEST(LayoutStamp, OneLineOnAnA4Page) {
  // 7000 thousandths wide: 0.5 * 595 / 7 = 42.5, so size 42.
  const StampLayout layout = layoutStamp(programStamp("URGENT (final)"), 1, 1, 595, 842);
  EXPECT_EQ(layout.content,
            "q BT /F1 42.00 Tf ET 1.00000 0.00000 0.00000 1.00000 0.00000 0.00000 cm "
            "BT 0 Tw 0.50 0.50 0.50 RG 1.00 0.00 0.00 rg 0.00 10.00 Td 0 Tr "
            "(URGENT \\(final\\)) Tj ET Q ");
  EXPECT_DOUBLE_EQ(layout.width, 294);
  EXPECT_DOUBLE_EQ(layout.height, 48.552);
  EXPECT_FALSE(layout.pageDependent);
}

TEST(LayoutStamp, LinesCentredOnTheWidest) {
  // Second (3391) sets the size: trunc(297.5 / 3.391) = 87; line height
  // 100.572, depth ceil(19.575) = 20; First (1944) starts (3.391 - 1.944) * 87 / 2 in.
  const StampLayout layout = layoutStamp(programStamp("First\\nSecond"), 1, 1, 595, 842);
  EXPECT_EQ(layout.content,
            "q BT /F1 87.00 Tf ET 1.00000 0.00000 0.00000 1.00000 0.00000 0.00000 cm "
            "BT 0 Tw 0.50 0.50 0.50 RG 1.00 0.00 0.00 rg 62.94 120.57 Td 0 Tr (First) Tj ET "
            "BT 0 Tw 0.50 0.50 0.50 RG 1.00 0.00 0.00 rg 0.00 20.00 Td 0 Tr (Second) Tj ET Q ");
  EXPECT_DOUBLE_EQ(layout.width, 3.391 * 87);
  EXPECT_DOUBLE_EQ(layout.height, 2 * 1.156 * 87);
}

TEST(LayoutStamp, LineBreaksAndEscapes) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\\n\\nB", {"A", "", "B"}},
      {"A\\n", {"A"}},
      {"A\nB", {"A", "B"}},
      {"\\nA", {"", "A"}},
      {"a\\b(c)", {"a\\\\b\\(c\\)"}},
      {"a\b\t\f\rb", {"a\\b\\t\\f\\rb"}},
      {"x\x01y", {"x\x01y"}},
      {"\u20AC \U0001FAE8", {"\x80  "}},
      {"caf\xE9", {"caf\xE9"}},
  };
  for (const auto& c : cases) {
    const StampLayout layout = layoutStamp(programStamp(c.text), 1, 1, 595, 842);
    EXPECT_EQ(contentLines(layout.content), c.lines) << c.text;
  }
}

TEST(LayoutStamp, TextsBeyondWinAnsiShowGlyphsOfAFont) {
  const StampSpec stamp = programStamp("\u673A\t\u5BC6\\n%p");
  ASSERT_TRUE(stamp.face);
  const StampLayout layout = layoutStamp(stamp, 7, 9, 595, 842);
  EXPECT_TRUE(layout.pageDependent);
  EXPECT_EQ(layout.content.find("BT /F1 "), 2u);
  EXPECT_EQ(layout.content.find("<0000"), std::string::npos);  // the tab shows as a space
  std::string text;
  for (const auto& [glyph, chars] : layout.glyphs) text += chars;
  EXPECT_EQ(text, "\u673A\t\u5BC6" "7");
  // Two lines, each as high as the font's ascent and descent.
  const double em = stamp.face->unitsPerEm;
  const double size = std::stod(layout.content.substr(9));
  EXPECT_NEAR(layout.height, 2 * size * (stamp.face->ascent + stamp.face->descent) / em, 1e-9);
}

// The box turned by 45 degrees stays on the page; where it fits at the size
// of the width rule, that size stays, else it shrinks until it just fits.
TEST(LayoutStamp, ShrinksWhereTheTurnedBoxWouldLeaveThePage) {
  const struct {
    const char* text;
    double width, height;
    bool shrinks;
  } cases[] = {
      {"CONFIDENTIAL 1/1", 477, 164, true},
      {"First\\nSecond\\nThird", 842, 400, true},
      {"CONFIDENTIAL 1/1", 595, 842, false},
      {"CONFIDENTIAL 1/1", 842, 595, false},
      {"First\\nSecond\\nThird", 595, 842, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " on " + std::to_string(c.width) + " x " + std::to_string(c.height));
    const StampSpec stamp = programStamp(c.text);
    const StampLayout layout = layoutStamp(stamp, 1, 1, c.width, c.height);
    const StampLayout unbounded = layoutStamp(stamp, 1, 1, c.width, 1e6);
    const double turned = (layout.width + layout.height) * std::sqrt(0.5);
    EXPECT_LE(turned, std::min(c.width, c.height) + 1e-9);
    EXPECT_EQ(layout.content == unbounded.content, !c.shrinks);
    if (c.shrinks) {
      EXPECT_GT(turned, std::min(c.width, c.height) * 0.99);
    }
  }
}

TEST(LayoutStamp, PageDependentText) {
  const StampSpec stamp = programStamp("Page %p of %P");
  const StampLayout first = layoutStamp(stamp, 1, 3, 595, 842);
  const StampLayout last = layoutStamp(stamp, 3, 3, 595, 842);
  EXPECT_EQ(contentLines(first.content), std::vector<std::string>{"Page 1 of 3"});
  EXPECT_EQ(contentLines(last.content), std::vector<std::string>{"Page 3 of 3"});
  EXPECT_TRUE(first.pageDependent);
}

TEST(LayoutStamp, NothingToSizeGivesSizeZero) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::string text;
    double width;
  } cases[] = {
      {std::string(10000, 'W'), 595},  // too wide for the page
      {"Draft", 0},
      {"Draft", -595},
      {"Draft", inf},
      {"Draft", std::nan("")},
      {"", 595},  // not from parseStamp: no line
      {"\\n\\n", 595},
  };
  for (const auto& c : cases) {
    StampSpec stamp;
    stamp.text = c.text;
    const StampLayout layout = layoutStamp(stamp, 1, 1, c.width, 842);
    EXPECT_EQ(layout.content.substr(0, 20), "q BT /F1 0.00 Tf ET ") << c.text.size() << " " << c.width;
    EXPECT_EQ(layout.width, 0);
    EXPECT_EQ(layout.height, 0);
  }
}

}  // namespace
}  // namespace sw::pdfstamp
