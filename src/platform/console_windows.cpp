#include <algorithm>

#include "platform/console.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

}  // namespace

void writeStdout(std::string_view text) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
  if (isConsole(out)) {
    // A console shows UTF-16 whatever its code page; a file or pipe gets the bytes.
    std::wstring wide = widen(text);
    std::wstring_view rest(wide);
    while (!rest.empty()) {
      DWORD written = 0;
      const DWORD n = static_cast<DWORD>(std::min<size_t>(rest.size(), 16384));
      if (!WriteConsoleW(out, rest.data(), n, &written, nullptr) || written == 0) return;
      rest.remove_prefix(written);
    }
    return;
  }
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!WriteFile(out, text.data(), n, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

// Standard error takes the UTF-8 bytes as they are, console or not: it carries
// only the event log and warnings.
void writeStderr(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == INVALID_HANDLE_VALUE || err == nullptr) return;
  while (!text.empty()) {
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    if (!WriteFile(err, text.data(), n, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

}  // namespace sw::platform
