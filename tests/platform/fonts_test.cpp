#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/files.h"

namespace sw::platform {
namespace {

TEST(WindowsFontCandidates, ListsTheSystemFontsInOrder) {
  const std::vector<FontFace> expected{
      {"C:\\Windows\\Fonts\\msyh.ttc", 0},   {"C:\\Windows\\Fonts\\msyh.ttf", 0},
      {"C:\\Windows\\Fonts\\simsun.ttc", 0}, {"C:\\Windows\\Fonts\\malgun.ttf", 0},
      {"C:\\Windows\\Fonts\\YuGothR.ttc", 0}, {"C:\\Windows\\Fonts\\yugothic.ttf", 0},
      {"C:\\Windows\\Fonts\\segoeui.ttf", 0}, {"C:\\Windows\\Fonts\\arial.ttf", 0},
      {"C:\\Windows\\Fonts\\Nirmala.ttc", 0}, {"C:\\Windows\\Fonts\\Nirmala.ttf", 0},
      {"C:\\Windows\\Fonts\\LeelawUI.ttf", 0},
  };
  EXPECT_EQ(windowsFontCandidates("C:\\Windows\\Fonts\\"), expected);
}

#ifdef _WIN32
// The system cannot say which fonts hold a text: the fixed list in the
// Windows folder, whatever the text. The test's wine prefix has stand-ins
// for some of them, the first among them (scripts/wine-run).
TEST(FontCandidates, TheFixedListInTheSystemsFontsFolder) {
  const char* windows = std::getenv("WINDIR");
  ASSERT_NE(windows, nullptr);
  const auto faces = fontCandidates(U"机密");
  EXPECT_EQ(faces, windowsFontCandidates(std::string(windows) + "\\Fonts"));
  ASSERT_FALSE(faces.empty());
  EXPECT_TRUE(std::filesystem::exists(test::fsPath(faces[0].path))) << faces[0].path;
  EXPECT_EQ(fontCandidates(U"\U0001FAE8"), faces);
}

TEST(HelveticaCandidates, ArialInTheSystemsFontsFolder) {
  const char* windows = std::getenv("WINDIR");
  ASSERT_NE(windows, nullptr);
  const std::vector<FontFace> arial = {{std::string(windows) + "\\Fonts\\arial.ttf", 0}};
  EXPECT_EQ(helveticaCandidates(), arial);
}
#else
TEST(FontCandidates, OffersInstalledFacesThatHoldEveryCharacter) {
  const auto chinese = fontCandidates(U"机密");
  ASSERT_FALSE(chinese.empty());
  for (const FontFace& face : chinese) EXPECT_TRUE(std::filesystem::exists(face.path)) << face.path;
  EXPECT_TRUE(fontCandidates(U"机密\U0001FAE8").empty());  // an emoji no font has
  EXPECT_TRUE(fontCandidates(U"\u4E2D\u0915").empty());     // no font has Chinese and Devanagari
}

// The tests' machines have Nimbus Sans and Liberation Sans (scripts/bootstrap
// --test), which fontconfig offers for Helvetica before its fallbacks.
TEST(HelveticaCandidates, OffersTheMetricStandInsFirst) {
  const auto faces = helveticaCandidates();
  ASSERT_GE(faces.size(), 2u);
  EXPECT_LE(faces.size(), 8u);
  for (const FontFace& face : faces) EXPECT_TRUE(std::filesystem::exists(face.path)) << face.path;
  for (size_t i = 0; i < 2; ++i) {
    const std::string name = std::filesystem::path(faces[i].path).filename().string();
    EXPECT_TRUE(name.starts_with("NimbusSans-Regular") || name.starts_with("LiberationSans-Regular"))
        << name;
  }
}
#endif

}  // namespace
}  // namespace sw::platform
