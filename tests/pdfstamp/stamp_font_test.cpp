// Stamp fonts as untrusted files: hostile fonts fail with a clear error or
// stamp without harm; the choice among candidates; licence bits; settings.
#include "pdfstamp/stamp_font.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "pdf/writer.h"
#include "pdfstamp/font_choice.h"
#include "pdfstamp/stamp_document.h"
#include "pdfstamp/stamp_layout.h"
#include "pdfstamp/stamp_spec.h"
#include "support/files.h"
#include "support/host_tools.h"
#include "support/pdf_builder.h"
#include "support/temp_folder.h"

namespace sw::pdfstamp {
namespace {

namespace fs = std::filesystem;
using test::readWhole;
using test::writeFile;
using platform::FontFace;

// The file that fontconfig matches for `family`; a test font, not a choice.
std::string fontFile(const std::string& family) {
  return test::hostFile(test::runHostTool({"fc-match", "-f", "%{file}", family}).output);
}

uint32_t be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<unsigned char>(b[at + 3]);
}

void put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v >> 8);
  b[at + 1] = static_cast<char>(v);
}

void put32(std::string& b, size_t at, uint32_t v) {
  put16(b, at, static_cast<uint16_t>(v >> 16));
  put16(b, at + 2, static_cast<uint16_t>(v));
}

// Where table `tag`'s directory record sits in a single-face font file.
size_t recordOf(const std::string& font, const char* tag) {
  const size_t tables = size_t{static_cast<unsigned char>(font[4])} << 8 | static_cast<unsigned char>(font[5]);
  for (size_t i = 0; i < tables; ++i) {
    if (font.compare(12 + 16 * i, 4, tag) == 0) return 12 + 16 * i;
  }
  ADD_FAILURE() << "no table " << tag;
  return 12;
}

// The font with `patch` applied to table `tag` (offset within the table).
std::string patched(std::string font, const char* tag, const std::function<void(std::string&, size_t)>& patch) {
  patch(font, be32(font, recordOf(font, tag) + 8));
  return font;
}

const StampSpec& someStamp() {
  static const StampSpec stamp = *parseStamp("x", "points:48, rotation:45, op:0.300000, color:#FF0000");
  return stamp;
}

class FontFiles : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    writeFile(root + "/" + name, bytes);
    return root + "/" + name;
  }
  void SetUp() override {
    SKIP_WITHOUT_HOST_TOOLS();  // fontconfig names the test fonts
    dejavu = readWhole(fontFile("DejaVu Sans"));
    collection = fontFile("WenQuanYi Micro Hei");  // a .ttc of two faces
  }
  test::TempFolder folder;
  const std::string root = folder.path;
  std::string dejavu;
  std::string collection;
};

TEST_F(FontFiles, HostileFilesFailWithAClearErrorOrStampHarmlessly) {
  ASSERT_GT(dejavu.size(), 100000u);
  std::string noise(4096, '\0');
  uint32_t seed = 1;
  for (char& c : noise) c = static_cast<char>((seed = seed * 1103515245 + 12345) >> 24);
  const std::string big = root + "/big.ttf";
  writeFile(big, "");
  fs::resize_file(big, kMaxFontBytes + 1);  // sparse: no disk used
  fs::create_directory(root + "/folder.ttf");

  const struct {
    const char* name;
    std::string setting;
    std::string error;  // part of the expected error; empty: any error, or success
  } cases[] = {
      {"empty", file("empty.ttf", ""), "not a TrueType or OpenType font"},
      {"noise", file("noise.ttf", noise), "not a TrueType or OpenType font"},
      {"header only", file("header.ttf", dejavu.substr(0, 12)), ""},
      {"cut in half", file("half.ttf", dejavu.substr(0, dejavu.size() / 2)), ""},
      {"glyf claims 2 GB",
       file("huge.ttf", [&] {
         std::string f = dejavu;
         put32(f, recordOf(f, "glyf") + 12, 0x7FFFFFF0);
         return f;
       }()),
       ""},  // read as far as the file goes
      {"every table past the end",
       file("past.ttf", [&] {
         std::string f = dejavu;
         for (const char* tag : {"head", "glyf", "loca", "cmap", "hmtx", "hhea", "maxp"}) {
           put32(f, recordOf(f, tag) + 8, static_cast<uint32_t>(f.size()));
         }
         return f;
       }()),
       ""},
      {"units per em 0",
       file("upem.ttf", patched(dejavu, "head", [](std::string& f, size_t t) { put16(f, t + 18, 0); })),
       "units per em out of range"},
      {"ascent of 16 em",
       file("ascent.ttf",
            patched(dejavu, "hhea", [](std::string& f, size_t t) { put16(f, t + 4, 0x7FFF); })),
       "ascent and descent out of range"},
      {"cmap of noise",
       file("cmap.ttf", patched(dejavu, "cmap",
                                [&](std::string& f, size_t t) { f.replace(t, 64, noise.substr(0, 64)); })),
       ""},
      {"glyf of noise",
       file("glyf.ttf", patched(dejavu, "glyf",
                                [&](std::string& f, size_t t) { f.replace(t, 4096, noise); })),
       ""},
      {"collection face out of range", collection + "#7", "the collection has 2 faces"},
      {"collection of a million faces",
       file("million.ttc", [&] {
         std::string f = readWhole(collection);
         put32(f, 8, 1000000);
         return f;
       }()),
       ""},
      {"too large", big, "larger than the 64 MiB allowed"},
      {"a folder", root + "/folder.ttf", "pdf: font "},
      {"missing", root + "/missing.ttf", test::notFoundText()},
  };
  const FontSources sources{platform::fontCandidates, loadStampFont};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Result<FontChoice> choice = chooseFont(U"Ясно", c.setting, sources);
    if (!c.error.empty()) {
      ASSERT_FALSE(choice);
      EXPECT_TRUE(choice.error().text().starts_with("pdf: font ")) << choice.error().text();
      EXPECT_NE(choice.error().text().find(c.error), std::string::npos) << choice.error().text();
      continue;
    }
    if (!choice) {
      EXPECT_TRUE(choice.error().text().starts_with("pdf: font ")) << choice.error().text();
      continue;
    }
    if (!choice->font) continue;  // loads, but lacks the characters
    StampSpec stamp = someStamp();
    stamp.text = "Ясно";
    stamp.face = choice->font;
    pdf::Document doc = test::pagesDocument(1);
    if (Error e = stampDocument(doc, stamp)) {
      EXPECT_TRUE(e.text().starts_with("pdf: font ")) << e.text();
      continue;
    }
    EXPECT_TRUE(pdf::writeDocument(doc, pdf::WriteOptions{}));
  }
}

TEST_F(FontFiles, ChoosesTheFirstUsableCandidate) {
  const std::string wqy = collection;
  const std::string dejavuPath = fontFile("DejaVu Sans");
  const std::string restricted = file(
      "restricted.ttf", patched(dejavu, "OS/2", [](std::string& f, size_t t) { put16(f, t + 8, 2); }));
  const std::string missing = root + "/missing.ttf";
  // Like fontconfig, offer only faces that claim every character, in a fixed order.
  const std::vector<FontFace> installed{{missing, 0}, {restricted, 0}, {dejavuPath, 0}, {wqy, 0}};
  const FontSources sources{
      [&](std::u32string_view chars) {
        std::vector<FontFace> faces;
        for (const FontFace& f : installed) {
          auto font = loadStampFont(f);
          if (!font || firstMissing(**font, chars) == 0) faces.push_back(f);  // unknown ones too
        }
        return faces;
      },
      loadStampFont};

  auto pick = chooseFont(U"Ясно", "", sources);  // the restricted copy is passed over
  ASSERT_TRUE(pick && pick->font);
  EXPECT_EQ(pick->font->face.path, dejavuPath);
  pick = chooseFont(U"中文", "", sources);
  ASSERT_TRUE(pick && pick->font);
  EXPECT_EQ(pick->font->face.path, wqy);

  const struct {
    std::u32string chars;
    char32_t missing;
    bool everywhere;
  } shortfalls[] = {
      {U"中\U0001FAE8", U'\U0001FAE8', true},
      {U"\U0001FAE8中", U'\U0001FAE8', true},
      {U"中ق文", U'ق', false},  // each has a font, but none has both
  };
  for (const auto& c : shortfalls) {
    pick = chooseFont(c.chars, "", sources);
    ASSERT_TRUE(pick);
    EXPECT_FALSE(pick->font);
    EXPECT_EQ(pick->missing, c.missing);
    EXPECT_EQ(pick->missingEverywhere, c.everywhere);
  }

  // SEALWICK_FONT is the only font tried, and its faults are the file's errors.
  pick = chooseFont(U"中文", dejavuPath, sources);
  ASSERT_TRUE(pick);
  EXPECT_FALSE(pick->font);
  EXPECT_EQ(pick->missing, U'中');
  pick = chooseFont(U"Ясно", restricted, sources);
  ASSERT_FALSE(pick);
  EXPECT_EQ(pick.error().text(), "pdf: font " + restricted +
                                     ": its licence does not allow embedding (OS/2 fsType 0x0002)");
  pick = chooseFont(U"中文", wqy + "#1", sources);
  ASSERT_TRUE(pick && pick->font);
  EXPECT_EQ(pick->font->face.index, 1u);
}

// The upright regular faces with Helvetica's widths stand in for it; other
// styles and other fonts do not, nor a copy whose licence forbids embedding.
TEST_F(FontFiles, OnlyFacesWithHelveticasWidthsStandInForIt) {
  const struct {
    const char* pattern;  // for fc-match
    const char* file;     // part of the file's name, so that no fallback passes for it
    bool standsIn;
  } cases[] = {
      {"Nimbus Sans:style=Regular:fontformat=CFF", "NimbusSans-Regular", true},
      {"Liberation Sans:style=Regular", "LiberationSans-Regular", true},
      {"Nimbus Sans:style=Italic:fontformat=CFF", "NimbusSans-Italic", false},  // upright widths, slanted
      {"Liberation Sans:style=Italic", "LiberationSans-Italic", false},
      {"Liberation Sans:style=Bold", "LiberationSans-Bold", false},
      {"Nimbus Sans Narrow:style=Regular:fontformat=CFF", "NimbusSansNarrow-Regular", false},
      {"DejaVu Sans", "DejaVuSans.ttf", false},
  };
  std::vector<FontFace> faces;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::string path = fontFile(c.pattern);
    ASSERT_NE(path.find(c.file), std::string::npos)
        << path << ": install fonts-urw-base35 and fonts-liberation (scripts/bootstrap --test)";
    auto font = loadStampFont({path, 0});
    ASSERT_TRUE(font) << font.error().text();
    EXPECT_EQ(hasHelveticaWidths(**font), c.standsIn);
    faces.push_back({path, 0});
  }
  // Candidates in order: the first that loads, may be embedded and passes.
  const std::string liberation = faces[1].path;
  const std::string restricted = file(
      "restricted.ttf",
      patched(readWhole(liberation), "OS/2", [](std::string& f, size_t t) { put16(f, t + 8, 2); }));
  EXPECT_EQ(chooseStandIn({{root + "/missing.ttf", 0}, faces[4], faces[6], {restricted, 0}, faces[1]},
                          loadStampFont)
                ->face.path,
            liberation);
  EXPECT_EQ(chooseStandIn({faces[2], faces[6]}, loadStampFont), nullptr);
}

// Set in a stand-in, a text takes Helvetica's size, box and line places, and
// each glyph goes where Helvetica's would: no glyph needs moving.
TEST_F(FontFiles, AStandInKeepsHelveticasLayout) {
  auto font = loadStampFont({fontFile("Liberation Sans:style=Regular"), 0});
  ASSERT_TRUE(font && hasHelveticaWidths(**font));
  const auto places = [](const std::string& content) {
    std::vector<std::string> found;
    for (size_t at = 0; (at = content.find(" rg ", at)) != std::string::npos; at += 4) {
      found.push_back(content.substr(at + 4, content.find(" Td ", at) - at - 4));
    }
    return found;
  };
  const struct {
    const char* text;
    std::string typed;  // as it extracts: WinAnsi's reading of the stamp
    bool moved;         // a glyph of another width than Helvetica's
  } cases[] = {
      {"URGENT (final)", "URGENT (final)", false},
      {"Caf\u00e9 \u2013 \u20ac5\\nline %p/%P", "Caf\u00e9 \u2013 \u20ac5line 7/9", false},
      {"5 \u00b1 1", "5 \u00b1 1", true},  // Liberation's sign is narrower than Helvetica's
      // A space's glyph for each; the tab copies as nothing, the text has it.
      {"tab\there \u5BC6", "tabhere  ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto helvetica = parseStamp(c.text, "points:48, rotation:45, op:0.300000, color:#FF0000");
    ASSERT_TRUE(helvetica);
    helvetica->face = nullptr;  // the font a text beyond WinAnsi has, out of the way
    StampSpec standIn = *helvetica;
    standIn.face = *font;
    standIn.standsInForHelvetica = true;
    for (auto [w, h] : {std::pair{595.0, 842.0}, {477.0, 164.0}}) {
      const StampLayout a = layoutStamp(*helvetica, 7, 9, w, h);
      const StampLayout b = layoutStamp(standIn, 7, 9, w, h);
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(a.height, b.height);
      EXPECT_EQ(a.content.substr(0, a.content.find(" Tf ")), b.content.substr(0, b.content.find(" Tf ")));
      EXPECT_EQ(places(a.content), places(b.content));
      EXPECT_EQ(b.content.find("<0000"), std::string::npos);  // never .notdef
      EXPECT_EQ(std::regex_search(b.content, std::regex("> -?[0-9]")), c.moved);
      std::string text;
      for (const auto& [glyph, chars] : b.glyphs) text += chars;
      EXPECT_EQ(text, c.typed);
    }
  }
}

TEST(EmbeddingAllowed, FollowsTheLeastRestrictiveBit) {
  const struct {
    uint16_t fsType;
    bool allowed;
  } cases[] = {
      {0x0000, true},   // installable
      {0x0002, false},  // restricted licence
      {0x0004, true},   // preview and print
      {0x0008, true},   // editable
      {0x0006, true},   // restricted, but preview and print granted
      {0x000A, true},
      {0x0100, false},  // no subsetting
      {0x0200, false},  // bitmaps only
      {0x0208, false},
  };
  for (const auto& c : cases) EXPECT_EQ(embeddingAllowed(c.fsType), c.allowed) << c.fsType;
}

TEST(ParseFontSetting, TakesAFaceNumberAfterTheLastHash) {
  const struct {
    const char* setting;
    FontFace face;
  } cases[] = {
      {"/f/a.ttf", {"/f/a.ttf", 0}},
      {"/f/a.ttc#2", {"/f/a.ttc", 2}},
      {"/f#1/a.ttc#0", {"/f#1/a.ttc", 0}},
      {"/f/a#b.ttf", {"/f/a#b.ttf", 0}},
      {"/f/a.ttc#", {"/f/a.ttc#", 0}},
      {"/f/a.ttc#-1", {"/f/a.ttc#-1", 0}},
      {"/f/a.ttc#99999999999", {"/f/a.ttc#99999999999", 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseFontSetting(c.setting), c.face) << c.setting;
}

}  // namespace
}  // namespace sw::pdfstamp
