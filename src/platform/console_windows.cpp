#include <algorithm>

#include "platform/console.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

// A console shows UTF-16 whatever its code page; a file or pipe gets the bytes.
void writeHandle(DWORD which, std::string_view text) {
  HANDLE out = GetStdHandle(which);
  if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
  if (isConsole(out)) {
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

}  // namespace

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }

// The event log on a console (SEALWICK_LOG=-) shows names as the status line does.
void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }

bool stdoutIsTerminal() { return isConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

// The screen buffer's width, at which the console wraps a line.
size_t consoleColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) || info.dwSize.X <= 0) {
    return 0;
  }
  return static_cast<size_t>(info.dwSize.X);
}

}  // namespace sw::platform
