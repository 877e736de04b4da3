#include "messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/utf8.h"

namespace sw {
namespace {

// The placeholders of a text in order, e.g. "sv" for "...%s...%v".
std::string placeholders(std::string_view text) {
  std::string kinds;
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && (text[i + 1] == 's' || text[i + 1] == 'v')) kinds += text[++i];
  }
  return kinds;
}

TEST(Messages, LanguageFollowsACaseSensitiveZh) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "en"},         {"en_US.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}, {"zh_TW", "zh"},
      {"en_US:zh", "zh"}, {"ZH_CN", "en"},       {"Chinese", "en"},     {"C", "en"},
  };
  for (const auto& [variable, code] : cases) EXPECT_EQ(chooseLanguage(variable), code) << variable;
}

// A placeholder missing or swapped in one language would drop or misplace
// the file name there. (A missing text does not compile.)
TEST(Messages, EveryLanguageHasTheSamePlaceholders) {
  ASSERT_EQ(msgs.size(), 2u);
  const MessageTable& english = msgs.at("en");
  for (const auto& [language, texts] : msgs) {
    for (size_t key = 0; key < kMsgCount; ++key) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(key));
      EXPECT_EQ(placeholders(texts[key]), placeholders(english[key]));
    }
  }
  EXPECT_EQ(T("fr", Msg::banner), "");
}

// The texts go to a console and a log line by line: valid UTF-8, and no
// control character but the line feeds of the example task list.
TEST(Messages, TextsAreValidUtf8WithoutControlCharacters) {
  for (const auto& [language, texts] : msgs) {
    for (size_t key = 0; key < kMsgCount; ++key) {
      SCOPED_TRACE(std::string(language) + " " + std::to_string(key));
      const std::string_view text = texts[key];
      for (size_t i = 0; i < text.size();) {
        const Utf8Unit unit = decodeUtf8(text, i);
        ASSERT_TRUE(unit.valid) << "at byte " << i;
        const char32_t c = unit.codePoint;
        if (c == '\n') {
          EXPECT_EQ(key, static_cast<size_t>(Msg::config)) << "a line feed in a one-line text";
        } else {
          EXPECT_FALSE(c < 0x20 || (c >= 0x7F && c < 0xA0)) << "control character at byte " << i;
        }
        i += unit.length;
      }
    }
  }
}

TEST(Messages, BannerNamesTheProgramItsVersionAndThePublisher) {
  const std::string english = bannerLine("en");
  const std::string chinese = bannerLine("zh");
  EXPECT_NE(english, chinese);
  for (const std::string& banner : {english, chinese}) {
    EXPECT_TRUE(banner.starts_with("sealwick v" SEALWICK_VERSION " | ")) << banner;
    EXPECT_TRUE(banner.ends_with(" | " SEALWICK_PUBLISHER_ADDRESS "\n")) << banner;
    EXPECT_EQ(banner.find('\n'), banner.size() - 1) << banner;
  }
}

TEST(Messages, FillingCopiesArgumentsLiterally) {
  const std::pair<std::string, std::string_view> cases[] = {
      {fillMessage("[%s]: %v", {"a.pdf", "open a.pdf: denied"}), "[a.pdf]: open a.pdf: denied"},
      // An empty error still leaves the colon and the blank.
      {fillMessage("[%s]: %v", {"a.pdf", ""}), "[a.pdf]: "},
      // Names are arguments, never formats.
      {fillMessage("[%s] %s", {"%s%v%d%%.png", "%s"}), "[%s%v%d%%.png] %s"},
      // Once the arguments run out, the rest is copied as it is.
      {fillMessage("%s and %s, 100%", {"a"}), "a and %s, 100%"},
      {fillMessage("%", {"a"}), "%"},
      {fillMessage("%d%%", {"a"}), "%d%%"},
  };
  for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

}  // namespace
}  // namespace sw
