// Standard output as the program uses it: whole UTF-8 texts, each in one
// immediate write, never held back by a stdio buffer. Failures are ignored.
#pragma once

#include <cstddef>
#include <string_view>

namespace sw::platform {

void writeStdout(std::string_view text);
void writeStderr(std::string_view text);

// True when standard output is a terminal rather than a file or a pipe.
bool stdoutIsTerminal();

// The width in columns of the terminal standard output writes to; 0 when it
// is no terminal or its width cannot be found.
size_t consoleColumns();

}  // namespace sw::platform
