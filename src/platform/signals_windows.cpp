// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down all reach the console control handler (on its own thread), which
// removes the pending temporary files and ends the process at once.
#include <atomic>

#include "platform/pending_temps.h"
#include "platform/signals.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

PendingTemps<wchar_t, 32768> pending;
std::atomic<void (*)(const char*)> stopHook{nullptr};

BOOL WINAPI onControl(DWORD event) {
  // The exit codes a POSIX shell shows for SIGINT and SIGTERM.
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  stopCleanup(interrupt ? "SIGINT" : "SIGTERM");
  TerminateProcess(GetCurrentProcess(), interrupt ? 130 : 143);
  return TRUE;
}

}  // namespace

void stopCleanup(const char* reason) {
  pending.removeAll([](const wchar_t* path) { DeleteFileW(path); });
  if (auto hook = stopHook.load()) hook(reason);
}

void installSignalHandlers() { SetConsoleCtrlHandler(onControl, TRUE); }

void setStopHook(void (*hook)(const char* signalName)) { stopHook.store(hook); }

int addPendingTemp(const char* path) {
  const std::wstring wide = *path ? widePath(path) : std::wstring();
  return pending.add(wide.c_str(), wide.size());
}

void clearPendingTemp(int registration) { pending.clear(registration); }

}  // namespace sw::platform
