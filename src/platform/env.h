// Environment variables, the working directory and sleeping.
#pragma once

#include <string>

namespace sw::platform {

// The variable's value, or the empty text when it is unset.
std::string getEnv(const char* name);

void sleepMilliseconds(long ms);

// The working directory, or the empty text when it cannot be found.
std::string currentDirectory();

}  // namespace sw::platform
