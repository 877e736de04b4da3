/*
 * Pins the content stream, box size and page flag that layoutStamp produces for a stamp on a page
 * of given width and height. Most tests get their spec from parseStamp through programStamp, so
 * text takes the same path as a real stamp: parsed once, then laid out for a page number, a page
 * count and a page size. Expected numbers are worked by hand from Helvetica's widths in
 * thousandths of the font size. The last test fills in a spec directly, since parseStamp refuses
 * some of its texts.
 */
#include "pdfstamp/stamp_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {
namespace {

constexpr const char* kDescription = "points:48, rotation:45, op:0.300000, color:#FF0000";

// A refused text is recorded as a failure naming it, and the test goes on with a default spec
// instead of dereferencing an error.
StampSpec programStamp(const std::string& text) {
  auto stamp = parseStamp(text, kDescription);
  EXPECT_TRUE(stamp) << text;
  return stamp ? *stamp : StampSpec{};
}

// The literal strings of the content's lines, in order.
std::vector<std::string> contentLines(const std::string& content) {
  std::vector<std::string> lines;
  // Skips the five characters of the opening marker to land on the string's first byte, then cuts
  // at the closing marker. Escapes stay as written, so expected lines need them too. Glyphs shown
  // as hex strings are not found, and a text holding the closing marker itself would be cut short.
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
  // 7 * 42 wide and 1.156 * 42 high; the 10.00 in the content is the depth, 0.225 * 42 = 9.45,
  // rounded up.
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
  // Both a real newline and a backslash followed by n break the line, while a carriage return is
  // only escaped. A break at the end adds no line, but one at the start or in the middle leaves an
  // empty one. The euro sign becomes WinAnsi byte 0x80, an undrawable character a space, and a
  // lone byte 0xE9 passes unchanged.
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
  // Needs one installed font with both Chinese characters; stopping here keeps the face from being
  // dereferenced when null.
  ASSERT_TRUE(stamp.face);
  const StampLayout layout = layoutStamp(stamp, 7, 9, 595, 842);
  EXPECT_TRUE(layout.pageDependent);
  EXPECT_EQ(layout.content.find("BT /F1 "), 2u);
  EXPECT_EQ(layout.content.find("<0000"), std::string::npos);  // the tab shows as a space
  std::string text;
  for (const auto& [glyph, chars] : layout.glyphs) text += chars;
  // The glyphs' characters joined in order keep the tab but have nothing for the line break.
  EXPECT_EQ(text, "\u673A\t\u5BC6" "7");
  // Two lines, each as high as the font's ascent and descent.
  const double em = stamp.face->unitsPerEm;
  // Offset 9 is just past "q BT /F1 ", so stod reads the size as printed. The tight tolerance
  // below holds only if the height was computed from that same size.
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
    // A page this tall leaves only the width to limit the size, which gives the layout to compare
    // against.
    const StampLayout unbounded = layoutStamp(stamp, 1, 1, c.width, 1e6);
    // A w by h box turned by 45 degrees spans (w + h) * sqrt(0.5) both ways. Three lines on 842 x
    // 400 would get size 124 by the width rule: about (420 + 430) * 0.707 = 601, over 400, so the
    // size must drop.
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
    // Built without parseStamp, which would refuse the texts that have no line to draw. The 10000
    // W's reach zero by truncation: 297.5 / 9440 is about 0.03.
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
