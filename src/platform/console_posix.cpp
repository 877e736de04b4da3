/*
 * Passes text to writeWhole on the standard descriptors and queries the terminal behind standard
 * output.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/posix_write.h"

namespace sw::platform {

// A closed or full output is ignored.
void writeStdout(std::string_view text) { writeWhole(STDOUT_FILENO, text); }

void writeStderr(std::string_view text) { writeWhole(STDERR_FILENO, text); }

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

// The ioctl fails when standard output is no terminal, which gives 0.
size_t consoleColumns() {
  struct winsize size {};
  return ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

}  // namespace sw::platform
