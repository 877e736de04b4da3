#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace sw::platform {
namespace {

TEST(WindowsFontCandidates, ListsTheSystemFontsInOrder) {
  const std::vector<FontFace> expected{
      {"C:\\Windows\\Fonts\\msyh.ttc", 0},   {"C:\\Windows\\Fonts\\msyh.ttf", 0},
      {"C:\\Windows\\Fonts\\simsun.ttc", 0}, {"C:\\Windows\\Fonts\\malgun.ttf", 0},
      {"C:\\Windows\\Fonts\\YuGothR.ttc", 0}, {"C:\\Windows\\Fonts\\yugothic.ttf", 0},
      {"C:\\Windows\\Fonts\\segoeui.ttf", 0}, {"C:\\Windows\\Fonts\\arial.ttf", 0},
  };
  EXPECT_EQ(windowsFontCandidates("C:\\Windows\\Fonts\\"), expected);
}

TEST(FontCandidates, OffersInstalledFacesThatHoldEveryCharacter) {
  const auto chinese = fontCandidates(U"机密");
  ASSERT_FALSE(chinese.empty());
  for (const FontFace& face : chinese) EXPECT_TRUE(std::filesystem::exists(face.path)) << face.path;
  EXPECT_TRUE(fontCandidates(U"机密\U0001FAE8").empty());  // an emoji no font has
  EXPECT_TRUE(fontCandidates(U"\u4E2D\u0915").empty());     // no font has Chinese and Devanagari
}

}  // namespace
}  // namespace sw::platform
