#include <unistd.h>

#include "platform/console.h"
#include "platform/posix_write.h"

namespace sw::platform {

// A closed or full output is ignored.
void writeStdout(std::string_view text) { writeWhole(STDOUT_FILENO, text); }

void writeStderr(std::string_view text) { writeWhole(STDERR_FILENO, text); }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace sw::platform
