// Environment variables, the working directory and sleeping.
#pragma once

#include <string>

namespace sw::platform {

// The variable's value, or the empty text when it is unset.
std::string getEnv(const char* name);

// What chooses the language: the value of LANG. On Windows, which sets no
// LANG, an unset one gives "zh" when the user's interface language is any
// Chinese, else the empty text.
std::string languageSetting();

void sleepMilliseconds(long ms);

// The working directory, or the empty text when it cannot be found.
std::string currentDirectory();

}  // namespace sw::platform
