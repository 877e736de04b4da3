/*
 * Builds the status texts in two languages and turns them into finished lines. Each table is
 * assembled and checked for gaps during compilation; T finds a text by language and key,
 * fillMessage puts the arguments in, and bannerLine does both. The map around the tables is built
 * by a runtime initializer, so static initializers of other source files cannot count on it being
 * ready.
 */
#include "messages.h"

namespace sw {

const std::string_view appVersion = SEALWICK_VERSION;
const std::string_view publisherAddress = SEALWICK_PUBLISHER_ADDRESS;
static_assert(std::string_view(SEALWICK_PUBLISHER_ADDRESS).find('|') == std::string_view::npos,
              "the publisher address fills a task field, so it cannot hold a '|'");

// Every text of this table is fixed text: users and scripts match it word for
// word, so none is reworded.

namespace {

struct Entry {
  Msg key;
  std::string_view text;
};

// Places each text by the number of its key, so entries may stand in any order. A key left out
// keeps an empty view, which complete() turns into a failed build; a key given twice keeps the
// later text.
constexpr MessageTable table(std::initializer_list<Entry> entries) {
  MessageTable texts{};
  for (const Entry& e : entries) texts[static_cast<size_t>(e.key)] = e.text;
  return texts;
}

constexpr bool complete(const MessageTable& texts) {
  for (std::string_view text : texts) {
    if (text.empty()) return false;
  }
  return true;
}

// The address is spliced in as plain text: it comes after every placeholder
// of the banner, and the example task list is written without filling.
constexpr MessageTable kEnglish = table({
    {Msg::banner, "%s v%s | Automated Watermarking Bot | " SEALWICK_PUBLISHER_ADDRESS},
    {Msg::proc, "Injecting watermark into [%s]..."},
    {Msg::success, "Success [%s]: Saved to %s"},
    {Msg::fail, "Failed [%s]: %v"},
    {Msg::task, "Task [%s] cannot run: %v"},
    {Msg::workdir, "Cannot write tasks.txt here: %v"},
    {Msg::config,
     "# Name | SrcDir | DestDir | Text | Opacity\n"
     "Copyright | ./input | ./output | " SEALWICK_PUBLISHER_ADDRESS " | 0.3\n"},
});
static_assert(complete(kEnglish), "every English text is filled");

constexpr MessageTable kChinese = table({
    {Msg::banner, "%s v%s | 自动化数字水印机器人 | " SEALWICK_PUBLISHER_ADDRESS},
    {Msg::proc, "正在为 [%s] 注入水印标记..."},
    {Msg::success, "成功 [%s]: 已输出至 %s"},
    {Msg::fail, "失败 [%s]: %v"},
    {Msg::task, "任务 [%s] 无法运行: %v"},
    {Msg::workdir, "无法在此写入 tasks.txt: %v"},
    {Msg::config,
     "# 任务名 | 监控目录 | 目标目录 | 水印文字 | 不透明度(0-1)\n"
     "版权保护 | ./input | ./output | " SEALWICK_PUBLISHER_ADDRESS " | 0.3\n"},
});
static_assert(complete(kChinese), "every Chinese text is filled");

}  // namespace

const std::map<std::string_view, MessageTable> msgs = {{"en", kEnglish}, {"zh", kChinese}};

std::string chooseLanguage(std::string_view langVariable) {
  return langVariable.find("zh") != std::string_view::npos ? "zh" : "en";
}

// For an unknown language the empty text passes through fillMessage as it is, so bannerLine then
// gives a bare line feed.
std::string_view T(std::string_view lang, Msg key) {
  auto language = msgs.find(lang);
  return language == msgs.end() ? std::string_view() : language->second[static_cast<size_t>(key)];
}

std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    // Inserted text is not scanned again: "%s: %v" with "a%v" and "b" gives "a%v: b". A "%" before
    // another character or at the end is copied, and surplus arguments are dropped.
    if (arg != args.end() && format[i] == '%' && i + 1 < format.size() &&
        (format[i + 1] == 's' || format[i + 1] == 'v')) {
      out.append(*arg++);
      i += 2;
    } else {
      out.push_back(format[i++]);
    }
  }
  return out;
}

std::string bannerLine(std::string_view lang) {
  return fillMessage(T(lang, Msg::banner), {appName, appVersion}) + "\n";
}

}  // namespace sw
