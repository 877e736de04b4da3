// Message table, language and banner.
//
// `msgs` and `lang` are settled before the status-line thread starts and only
// read afterwards, so no lock guards them.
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

// The current language code, "en" until chooseLanguage says otherwise.
extern std::string lang;

// Sets `lang` to "zh" when the value of LANG contains "zh" (case matters).
void chooseLanguage(std::string_view langVariable);

// The text under `key` in the current language; empty for an unknown key.
std::string_view T(std::string_view key);

// `format` with each "%s" or "%v" replaced by the next argument. Arguments are
// copied literally (a name with "%" stays as it is); once they run out the rest
// of the format is copied unchanged.
std::string fillMessage(std::string_view format, std::initializer_list<std::string_view> args);

// The banner in the current language, ending in a line feed.
std::string bannerLine();

}  // namespace sw
