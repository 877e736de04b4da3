// Message table, language and banner. The language of a run is chosen once
// at its start and kept in its RunContext.
#pragma once

#include <initializer_list>
#include <map>
#include <string>
#include <string_view>

namespace sw {

inline constexpr std::string_view appName = "sealwick";
extern const std::string_view appVersion;
// Chosen at build time; contains no "|" because it fills a task field.
extern const std::string_view publisherAddress;

// Language code ("en", "zh") -> message key -> UTF-8 text. In the texts "%s"
// takes a text argument and "%v" an error text.
extern const std::map<std::string_view, std::map<std::string_view, std::string_view>> msgs;

// The language code for the value of LANG: "zh" when it contains "zh" (case
// matters), "en" otherwise.
std::string chooseLanguage(std::string_view langVariable);

// The text under `key` in language `lang`; empty for an unknown key or language.
std::string_view T(std::string_view lang, std::string_view key);

// `format` with each "%s" or "%v" replaced by the next argument. Arguments are
// copied literally (a name with "%" stays as it is); once they run out the rest
// of the format is copied unchanged.
std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> args);

// The banner in language `lang`, ending in a line feed.
std::string bannerLine(std::string_view lang);

}  // namespace sw
