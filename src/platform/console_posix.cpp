#include <unistd.h>

#include <cerrno>

#include "platform/console.h"

namespace sw::platform {

void writeStdout(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed or full output is ignored
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace sw::platform
