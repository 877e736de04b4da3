// Ctrl+C, Ctrl+Break, closing the console window, logging off and shutting
// down all reach the console control handler (on its own thread), which
// removes the pending temporary file and ends the process at once.
#include <atomic>

#include "platform/signals.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

// Two slots, so the handler never sees a path being rewritten: the writer
// fills the idle slot and then publishes its index.
constexpr size_t kMaxPath = 32768;
wchar_t pendingPaths[2][kMaxPath];
std::atomic<int> pendingSlot{-1};
int nextSlot = 0;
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
  const int slot = pendingSlot.load();
  if (slot >= 0) DeleteFileW(pendingPaths[slot]);
  if (auto hook = stopHook.load()) hook(reason);
}

void installSignalHandlers() { SetConsoleCtrlHandler(onControl, TRUE); }

void setStopHook(void (*hook)(const char* signalName)) { stopHook.store(hook); }

void setPendingTemp(const char* path) {
  const std::wstring wide = *path ? widePath(path) : std::wstring();
  if (wide.empty() || wide.size() >= kMaxPath) {
    pendingSlot.store(-1);
    return;
  }
  wide.copy(pendingPaths[nextSlot], wide.size());
  pendingPaths[nextSlot][wide.size()] = L'\0';
  pendingSlot.store(nextSlot);
  nextSlot ^= 1;
}

}  // namespace sw::platform
