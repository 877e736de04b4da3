#include "messages.h"

namespace sw {

const std::string_view appVersion = SEALWICK_VERSION;
const std::string_view publisherAddress = SEALWICK_PUBLISHER_ADDRESS;
static_assert(std::string_view(SEALWICK_PUBLISHER_ADDRESS).find('|') == std::string_view::npos,
              "the publisher address fills a task field, so it cannot hold a '|'");

// Every text of this table is fixed text: users and scripts match it word for
// word, so none is reworded.

// The address is spliced in as plain text: it comes after every placeholder
// of the banner, and the example task list is written without filling.
const std::map<std::string_view, std::map<std::string_view, std::string_view>> msgs = {
    {"en",
     {
         {"banner", "%s v%s | Automated Watermarking Bot | " SEALWICK_PUBLISHER_ADDRESS},
         {"proc", "Injecting watermark into [%s]..."},
         {"success", "Success [%s]: Saved to %s"},
         {"fail", "Failed [%s]: %v"},
         {"task", "Task [%s] cannot run: %v"},
         {"workdir", "Cannot write tasks.txt here: %v"},
         {"config",
          "# Name | SrcDir | DestDir | Text | Opacity\n"
          "Copyright | ./input | ./output | " SEALWICK_PUBLISHER_ADDRESS " | 0.3\n"},
     }},
    {"zh",
     {
         {"banner", "%s v%s | 自动化数字水印机器人 | " SEALWICK_PUBLISHER_ADDRESS},
         {"proc", "正在为 [%s] 注入水印标记..."},
         {"success", "成功 [%s]: 已输出至 %s"},
         {"fail", "失败 [%s]: %v"},
         {"task", "任务 [%s] 无法运行: %v"},
         {"workdir", "无法在此写入 tasks.txt: %v"},
         {"config",
          "# 任务名 | 监控目录 | 目标目录 | 水印文字 | 不透明度(0-1)\n"
          "版权保护 | ./input | ./output | " SEALWICK_PUBLISHER_ADDRESS " | 0.3\n"},
     }},
};

std::string chooseLanguage(std::string_view langVariable) {
  return langVariable.find("zh") != std::string_view::npos ? "zh" : "en";
}

std::string_view T(std::string_view lang, std::string_view key) {
  auto language = msgs.find(lang);
  if (language == msgs.end()) return {};
  auto text = language->second.find(key);
  return text == language->second.end() ? std::string_view() : text->second;
}

std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  size_t i = 0;
  while (i < format.size()) {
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
  return fillMessage(T(lang, "banner"), {appName, appVersion}) + "\n";
}

}  // namespace sw
