// Message table, language and banner. The language of a run is chosen once
// at its start and kept in its RunContext.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace sw {

inline constexpr std::string_view appName = "sealwick";
extern const std::string_view appVersion;
// Chosen at build time; contains no "|" because it fills a task field.
extern const std::string_view publisherAddress;

// The texts of the program, by what they say; a key is checked by the
// compiler, so a mistyped one cannot show an empty status line.
enum class Msg { banner, proc, success, fail, task, workdir, config };
inline constexpr size_t kMsgCount = static_cast<size_t>(Msg::config) + 1;
// One language's texts, indexed by Msg; every one is filled (checked where
// the table is made).
using MessageTable = std::array<std::string_view, kMsgCount>;

// Language code ("en", "zh") -> its UTF-8 texts. In the texts "%s" takes a
// text argument and "%v" an error text.
extern const std::map<std::string_view, MessageTable> msgs;

// The language code for the value of LANG: "zh" when it contains "zh" (case
// matters), "en" otherwise.
std::string chooseLanguage(std::string_view langVariable);

// The text `key` in language `lang`; empty for an unknown language.
std::string_view T(std::string_view lang, Msg key);

// `format` with each "%s" or "%v" replaced by the next argument. Arguments are
// copied literally (a name with "%" stays as it is); once they run out the rest
// of the format is copied unchanged.
std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> args);

// The banner in language `lang`, ending in a line feed.
std::string bannerLine(std::string_view lang);

}  // namespace sw
