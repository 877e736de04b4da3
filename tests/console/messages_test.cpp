#include "messages.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

TEST(Messages, LanguageFollowsACaseSensitiveZh) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "en"},         {"en_US.UTF-8", "en"}, {"zh_CN.UTF-8", "zh"}, {"zh_TW", "zh"},
      {"en_US:zh", "zh"}, {"ZH_CN", "en"},       {"Chinese", "en"},     {"C", "en"},
  };
  for (const auto& [variable, code] : cases) {
    lang = "en";
    chooseLanguage(variable);
    EXPECT_EQ(lang, code) << variable;
  }
  lang = "en";
}

TEST(Messages, EveryKeyInBothLanguages) {
  for (const char* key : {"banner", "proc", "success", "fail", "config"}) {
    EXPECT_FALSE(msgs.at("en").at(key).empty()) << key;
    EXPECT_FALSE(msgs.at("zh").at(key).empty()) << key;
  }
  EXPECT_EQ(T("nonexistent"), "");
}

TEST(Messages, FilledTextsInBothLanguages) {
  const std::string address = SEALWICK_PUBLISHER_ADDRESS;
  struct Case {
    const char* language;
    std::string got, want;
  };
  auto fill = [](const char* language, const char* key,
                 std::initializer_list<std::string_view> args) {
    lang = language;
    std::string text = fillMessage(T(key), args);
    lang = "en";
    return text;
  };
  auto banner = [](const char* language) {
    lang = language;
    std::string text = bannerLine();
    lang = "en";
    return text;
  };
  const Case cases[] = {
      {"en", banner("en"), "sealwick v" SEALWICK_VERSION " | Automated Watermarking Bot | " + address + "\n"},
      {"zh", banner("zh"), "sealwick v" SEALWICK_VERSION " | 自动化数字水印机器人 | " + address + "\n"},
      {"en", fill("en", "proc", {"a.pdf"}), "Injecting watermark into [a.pdf]..."},
      {"zh", fill("zh", "proc", {"a.pdf"}), "正在为 [a.pdf] 注入水印标记..."},
      {"en", fill("en", "success", {"a.pdf", "a.pdf"}), "Success [a.pdf]: Saved to a.pdf"},
      {"zh", fill("zh", "success", {"a.pdf", "a.pdf"}), "成功 [a.pdf]: 已输出至 a.pdf"},
      {"en", fill("en", "fail", {"a.pdf", "open a.pdf: denied"}),
       "Failed [a.pdf]: open a.pdf: denied"},
      {"zh", fill("zh", "fail", {"a.pdf", "x"}), "失败 [a.pdf]: x"},
      // An empty error still shows the colon and the blank.
      {"en", fill("en", "fail", {"a.pdf", ""}), "Failed [a.pdf]: "},
      // Names are arguments, never formats.
      {"en", fill("en", "success", {"%s%v%d%%.png", "%s%v%d%%.png"}),
       "Success [%s%v%d%%.png]: Saved to %s%v%d%%.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.language;
}

TEST(Messages, PlaceholdersBeyondTheArgumentsStayLiteral) {
  EXPECT_EQ(fillMessage("%s and %s, 100%", {"a"}), "a and %s, 100%");
  EXPECT_EQ(fillMessage("%", {"a"}), "%");
}

}  // namespace
}  // namespace sw
