#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "platform/pending_temps.h"
#include "platform/signals.h"

namespace sw::platform {
namespace {

PendingTemps<char, 4096> pending;
std::atomic<void (*)(const char*)> stopHook{nullptr};

extern "C" void onTerminate(int sig) {
  pending.removeAll([](const char* path) { ::unlink(path); });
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

int addPendingTemp(const char* path) { return pending.add(path, std::strlen(path)); }

void clearPendingTemp(int registration) { pending.clear(registration); }

}  // namespace sw::platform
