#include "pdfstamp/helvetica.h"

#include <gtest/gtest.h>
#include <hb.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "pdfstamp/winansi.h"
#include "support/files.h"

namespace sw::pdfstamp {
namespace {

// URW's Nimbus Sans, the Helvetica-compatible font of Debian's
// fonts-urw-base35: its metrics file gives the widths by glyph name, and its
// OpenType twin tells which glyph a character names.
const std::string kMetrics = "/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm";
const std::string kOpenType = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf";

// Glyph name -> advance width, from the "C code ; WX width ; N name ;" lines.
std::map<std::string, int> metricsByName(const std::string& afm) {
  std::map<std::string, int> widths;
  std::istringstream lines(afm);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string c, code, semi, wx, name, n;
    int width = 0;
    if (fields >> c >> code >> semi >> wx >> width >> semi >> n >> name && c == "C" &&
        wx == "WX" && n == "N") {
      widths[name] = width;
    }
  }
  return widths;
}

std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// The character each WinAnsi code stands for, inverting toWinAnsi over the
// Basic Multilingual Plane; at 128-159 the code page 1252 character wins over
// the C1 control of the same number.
std::map<unsigned char, char32_t> winAnsiCharacters() {
  std::map<unsigned char, char32_t> characters;
  for (char32_t c = 1; c < 0xD800; ++c) {
    const std::string text = utf8(c);
    const std::string code = toWinAnsi(text);
    if (winAnsiHolds(text) && code.size() == 1) characters[static_cast<unsigned char>(code[0])] = c;
  }
  return characters;
}

TEST(Helvetica, WidthsAgreeWithTheUrwMetrics) {
  if (!std::filesystem::exists(test::fsPath(kMetrics)) ||
      !std::filesystem::exists(test::fsPath(kOpenType))) {
    GTEST_SKIP() << "no " << kMetrics << " (Debian package fonts-urw-base35)";
  }
  const std::map<std::string, int> widths = metricsByName(test::readWhole(kMetrics));
  ASSERT_GT(widths.size(), 300u);
  const std::unique_ptr<hb_blob_t, decltype(&hb_blob_destroy)> blob(
      hb_blob_create_from_file(kOpenType.c_str()), hb_blob_destroy);
  const std::unique_ptr<hb_face_t, decltype(&hb_face_destroy)> face(
      hb_face_create(blob.get(), 0), hb_face_destroy);
  const std::unique_ptr<hb_font_t, decltype(&hb_font_destroy)> font(hb_font_create(face.get()),
                                                                    hb_font_destroy);
  ASSERT_GT(hb_face_get_glyph_count(face.get()), 300u) << kOpenType;
  const std::map<unsigned char, char32_t> characters = winAnsiCharacters();

  int compared = 0;
  for (int code = 0; code < 256; ++code) {
    const auto byte = static_cast<unsigned char>(code);
    SCOPED_TRACE(code);
    // WinAnsiEncoding lists 160 and 173 only as second codes of space and
    // hyphen: they have no glyph name of their own.
    hb_codepoint_t glyph = 0;
    const auto character = characters.find(byte);
    if (code == 160 || code == 173 || character == characters.end() ||
        !hb_font_get_nominal_glyph(font.get(), character->second, &glyph)) {
      EXPECT_EQ(helveticaWidth(byte), 1000);
      EXPECT_FALSE(helveticaDraws(byte));
      continue;
    }
    char name[64];
    ASSERT_TRUE(hb_font_get_glyph_name(font.get(), glyph, name, sizeof name));
    ASSERT_TRUE(widths.contains(name)) << name;
    EXPECT_EQ(helveticaWidth(byte), widths.at(name)) << name;
    EXPECT_EQ(helveticaDraws(byte), code != ' ') << name;
    ++compared;
  }
  // Printable ASCII, Latin-1 and the code page's 27 further characters.
  EXPECT_EQ(compared, 95 + 94 + 27);
}

}  // namespace
}  // namespace sw::pdfstamp
