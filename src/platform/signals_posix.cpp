#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/signals.h"

namespace sw::platform {
namespace {

// Two slots, so the handler never sees a path being rewritten: the writer
// fills the idle slot and then publishes its index.
char pendingPaths[2][4096];
std::atomic<int> pendingSlot{-1};
int nextSlot = 0;
std::atomic<void (*)(const char*)> stopHook{nullptr};

extern "C" void onTerminate(int sig) {
  int slot = pendingSlot.load();
  if (slot >= 0) ::unlink(pendingPaths[slot]);
  if (auto hook = stopHook.load()) {
    char name[32] = "SIG";
    const char* abbreviation = ::sigabbrev_np(sig);  // "TERM", a table lookup
    if (abbreviation != nullptr) std::strncat(name, abbreviation, sizeof name - 4);
    hook(name);
  }
  ::_exit(128 + sig);
}

}  // namespace

void installSignalHandlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // The lease that tells whether a file is still being written is held for
  // an instant; a writer opening the file in that instant sends SIGIO, which
  // would otherwise end the process.
  std::signal(SIGIO, SIG_IGN);
  struct sigaction sa {};
  sa.sa_handler = onTerminate;
  sigfillset(&sa.sa_mask);  // one handler at a time
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM}) {
    sigaction(sig, &sa, nullptr);
  }
}

void setStopHook(void (*hook)(const char* signalName)) { stopHook.store(hook); }

void setPendingTemp(const char* path) {
  size_t n = std::strlen(path);
  if (n == 0 || n >= sizeof pendingPaths[0]) {
    pendingSlot.store(-1);
    return;
  }
  std::memcpy(pendingPaths[nextSlot], path, n + 1);
  pendingSlot.store(nextSlot);
  nextSlot ^= 1;
}

}  // namespace sw::platform
