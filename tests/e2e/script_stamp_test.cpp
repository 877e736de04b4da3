// Stamp texts in many scripts, end to end through markPDF: qpdf judges the
// output, pdftotext reads the text back, and pdftoppm's render of the stamp
// matches hb-view's drawing of the same text in the same font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>

#include "marking/mark_pdf.h"
#include "pdfstamp/stamp_layout.h"
#include "pdfstamp/stamp_spec.h"
#include "render.h"
#include "support/env.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/pdf_checks.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

namespace fs = std::filesystem;
using marking::markPDF;
using sw::test::runHostTool;
using testing::Picture;

// Two A4 pages, the second turned by /Rotate 90, each with a small black
// block in a corner, far from the stamp.
std::string twoPages() {
  const std::string block = sw::test::streamBody("0 g 20 20 30 30 re f");
  return sw::test::buildPdf({
                                 {1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                 {2, "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 "
                                     "/MediaBox [0 0 595 842] >>"},
                                 {3, "<< /Type /Page /Parent 2 0 R /Contents 5 0 R >>"},
                                 {4, "<< /Type /Page /Parent 2 0 R /Rotate 90 /Contents 6 0 R >>"},
                                 {5, block},
                                 {6, block},
                             })
      .bytes;
}

// The file (and "#N" face) that fontconfig matches for `pattern`, as the host
// names it.
std::string fontFile(const std::string& pattern) {
  return runHostTool({"fc-match", "-f", "%{file}#%{index}", pattern}).output;
}

// Text of one page as pdftotext reads it in content order, without white
// space and the direction marks it adds around right-to-left text.
std::string pageText(const std::string& path, int page) {
  const std::string n = std::to_string(page);
  std::string text = runHostTool({"pdftotext", "-raw", "-f", n, "-l", n, path, "-"}).output;
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  }
  std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
  return text;
}

// Characters of UTF-8 text, last first.
std::string reversedChars(const std::string& text) {
  std::vector<std::string> chars;
  for (size_t i = 0; i < text.size();) {
    size_t n = 1;
    while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  std::string out;
  for (auto it = chars.rbegin(); it != chars.rend(); ++it) out += *it;
  return out;
}

// UTF-8 text as the hex digits of UTF-16BE, upper case.
std::string utf16Hex(const std::string& text) {
  std::string out;
  char buf[16];
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      std::snprintf(buf, sizeof buf, "%04X%04X", 0xD800 + ((cp - 0x10000) >> 10), 0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      std::snprintf(buf, sizeof buf, "%04X", cp);
    }
    out += buf;
  }
  return out;
}

struct Box {
  double left = 1e9, top = 1e9, right = -1e9, bottom = -1e9;
  void add(double x, double y) {
    left = std::min(left, x), right = std::max(right, x);
    top = std::min(top, y), bottom = std::max(bottom, y);
  }
};

bool reddish(const unsigned char* p) { return p[0] > p[1] + 40; }

// The stamp's ink on a rendered page, in pixels.
Box inkOf(const Picture& page) {
  Box box;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      if (reddish(page.at(x, y))) box.add(x + 0.5, y + 0.5);
    }
  }
  return box;
}

// Where hb-view's drawing of `text` at `size` points puts its ink once it is
// turned 45 degrees about its centre and that centre laid on (cx, cy).
Box referenceInk(const std::string& font, const std::string& text, double size, double cx,
                 double cy, const std::string& scratch) {
  const size_t hash = font.rfind('#');
  sw::test::writeFile(scratch + "/text.txt", text);
  auto r = runHostTool({"hb-view", "--font-file=" + font.substr(0, hash), "--face-index=" + font.substr(hash + 1),
                        "--font-size=" + std::to_string(size), "--margin=0", "--foreground=FF0000",
                        "--background=FFFFFF", "-O", "png", "-o", scratch + "/ref.png",
                        "--text-file", scratch + "/text.txt"});
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  const Picture ref = testing::readPng(scratch + "/ref.png");
  const double c = std::cos(std::numbers::pi / 4), s = std::sin(std::numbers::pi / 4);
  Box box;
  for (int y = 0; y < ref.height; ++y) {
    for (int x = 0; x < ref.width; ++x) {
      if (!reddish(ref.at(x, y))) continue;
      const double dx = x + 0.5 - ref.width / 2.0, dy = ref.height / 2.0 - (y + 0.5);
      box.add(cx + dx * c - dy * s, cy - (dx * s + dy * c));
    }
  }
  return box;
}

// The stamp's size on a page `width` points wide, as layoutStamp sets it.
double stampSize(const std::string& text, double width) {
  auto stamp = parseStamp(text, stampDescription(0.3));
  const std::string content = layoutStamp(*stamp, 1, 1, width, 842).content;
  return std::stod(content.substr(content.find("/F1 ") + 4));
}

class ScriptStamp : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_HOST_TOOLS(); }
  ~ScriptStamp() override { sw::test::setEnv("SEALWICK_FONT", std::nullopt); }
  sw::test::TempFolder folder;
  const std::string root = folder.path;
};

TEST_F(ScriptStamp, EveryScriptIsStampedAndSearchable) {
  const std::string cjkCff = fontFile("Noto Sans CJK SC");
  const struct {
    const char* script;
    std::string text;
    std::string font;  // SEALWICK_FONT; empty: what fontconfig finds
    std::string reading;  // the text for extraction, where not as typed
    const char* descendant;
  } cases[] = {
      {"Chinese", "机密文件", "", "", "/CIDFontType2"},
      {"Chinese in CFF outlines", "机密文件", cjkCff, "", "/CIDFontType0"},
      {"Japanese", "秘密です", "", "", "/CIDFontType2"},
      {"Korean", "기밀 문서", "", "", "/CIDFontType2"},
      {"Arabic", "سري للغاية", "", reversedChars("سري للغاية"), "/CIDFontType2"},
      {"Hebrew", "סודי ביותר", "", reversedChars("סודי ביותר"), "/CIDFontType2"},
      {"Devanagari", "गोपनीय", "", "", "/CIDFontType2"},
      {"Devanagari, a vowel sign drawn before its consonant", "निजी", "", "", "/CIDFontType2"},
      {"Thai", "ลับมาก", "", "", "/CIDFontType2"},
      {"Cyrillic", "Секретно", "", "", "/CIDFontType2"},
      {"Greek", "Απόρρητο", "", "", "/CIDFontType2"},
      {"Latin and Chinese", "Confidential 机密", "", "", "/CIDFontType2"},
      {"Latin and Arabic", "Draft سري", "", "Draft " + reversedChars("سري"), "/CIDFontType2"},
  };
  const std::string helveticaOut = root + "/helvetica.pdf";
  sw::test::writeFile(root + "/h.pdf", twoPages());
  ASSERT_FALSE(markPDF(root + "/h.pdf", helveticaOut, "CONFIDENTIAL", 0.3));

  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    sw::test::setEnv("SEALWICK_FONT", c.font.empty() ? std::nullopt
                                                     : std::optional(sw::test::hostFile(c.font)));
    const std::string in = root + "/in.pdf", out = root + "/out.pdf";
    sw::test::writeFile(in, twoPages());
    Error e = markPDF(in, out, c.text, 0.3);
    ASSERT_FALSE(e) << e.text();
    EXPECT_EQ(sw::test::qpdfProblems(out), "");

    std::string expected = c.text;
    std::erase(expected, ' ');
    // Each line carries its text for extraction, so that a vowel sign drawn
    // before its consonant extracts after it, and right-to-left text comes
    // out as typed from readers that turn such runs round.
    for (int page : {1, 2}) EXPECT_EQ(pageText(out, page), expected) << "page " << page;
    const std::string objects = sw::test::qpdfExpanded(out);
    EXPECT_NE(objects.find("/Subtype /Type0"), std::string::npos);
    EXPECT_NE(objects.find("/Encoding /Identity-H"), std::string::npos);
    EXPECT_NE(objects.find("/ToUnicode"), std::string::npos);
    const std::string reading = c.reading.empty() ? c.text : c.reading;
    EXPECT_NE(objects.find("/Span <</ActualText <FEFF" + utf16Hex(reading) + ">>> BDC"), std::string::npos);
    EXPECT_NE(objects.find("/Subtype " + std::string(c.descendant)), std::string::npos);
    EXPECT_EQ(objects.find("/Helvetica"), std::string::npos);
    // A subset: the whole document grows by far less than the font file.
    const auto added = static_cast<long>(fs::file_size(sw::test::fsPath(out))) -
                       static_cast<long>(fs::file_size(sw::test::fsPath(helveticaOut)));
    std::printf("%-24s subset adds %ld bytes\n", c.script, added);
    EXPECT_LT(added, 64 * 1024);

  }
}

TEST_F(ScriptStamp, PageNumbersShareOneFontAndAnEmojiNoFontHasKeepsHelvetica) {
  const std::string in = root + "/in.pdf", out = root + "/out.pdf";

  sw::test::writeFile(in, twoPages());
  Error e = markPDF(in, out, "机密文件 %p/%P", 0.3);
  ASSERT_FALSE(e) << e.text();
  EXPECT_EQ(sw::test::qpdfProblems(out), "");
  EXPECT_EQ(pageText(out, 1), "机密文件1/2");
  EXPECT_EQ(pageText(out, 2), "机密文件2/2");
  std::string objects = sw::test::qpdfExpanded(out);
  EXPECT_EQ(sw::test::occurrences(objects, "/Subtype /Type0"), 1u);
  EXPECT_EQ(sw::test::occurrences(objects, "/FontFile2"), 1u);
  EXPECT_EQ(sw::test::occurrences(objects, "/Subtype /Form"), 2u);

  // What no font has becomes a space, as in Helvetica before; with nothing
  // left to draw, the error names the character to install a font for.
  sw::test::writeFile(in, twoPages());
  e = markPDF(in, out, "Confidential \U0001FAE8", 0.3);
  ASSERT_FALSE(e) << e.text();
  objects = sw::test::qpdfExpanded(out);
  EXPECT_EQ(sw::test::occurrences(objects, "/BaseFont /Helvetica"), 1u);
  EXPECT_EQ(sw::test::occurrences(objects, "/Type0"), 0u);
  EXPECT_EQ(pageText(out, 1), "Confidential");
  e = markPDF(in, out, "\U0001FAE8", 0.3);
  EXPECT_EQ(e.text(), "pdf: stamp text has no character that Helvetica can draw; no font has U+1FAE8");
}

TEST_F(ScriptStamp, DrawsWhereAnotherToolDrawsTheSameText) {
  const struct {
    const char* family;
    const char* text;
  } cases[] = {
      {"WenQuanYi Micro Hei", "机密文件"},  // TrueType
      {"Noto Sans CJK SC", "机密文件"},     // CFF
      {"DejaVu Sans", "سري للغاية"},
      {"Lohit Devanagari", "गोपनीय"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    const std::string font = fontFile(c.family);
    sw::test::setEnv("SEALWICK_FONT", sw::test::hostFile(font));
    const std::string in = root + "/in.pdf", out = root + "/out.pdf";
    sw::test::writeFile(in, twoPages());
    Error e = markPDF(in, out, c.text, 0.3);
    ASSERT_FALSE(e) << e.text();
    // Page 1 is 595 points wide, page 2 842 once turned upright; at 72 dpi
    // a point is a pixel.
    for (int page : {1, 2}) {
      const Picture ours = testing::render(out, page, root, 72);
      ASSERT_GT(ours.width, 0);
      const Box got = inkOf(ours);
      const Box want = referenceInk(font, c.text, stampSize(c.text, ours.width), ours.width / 2.0,
                                    ours.height / 2.0, root);
      const double off = std::max({std::abs(got.left - want.left), std::abs(got.right - want.right),
                                   std::abs(got.top - want.top), std::abs(got.bottom - want.bottom)});
      std::printf("%-20s page %d: ink box off by at most %.1f pixels\n", c.family, page, off);
      EXPECT_NEAR(got.left, want.left, 3) << "page " << page;
      EXPECT_NEAR(got.right, want.right, 3) << "page " << page;
      EXPECT_NEAR(got.top, want.top, 3) << "page " << page;
      EXPECT_NEAR(got.bottom, want.bottom, 3) << "page " << page;
    }
  }
}

}  // namespace
}  // namespace sw::pdfstamp
