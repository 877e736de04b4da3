// Start-up and the endless watch cycle. The process runs until it is stopped.
#include <algorithm>
#include <charconv>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cycle.h"
#include "example_tasks.h"
#include "messages.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/service.h"
#include "platform/signals.h"
#include "run_context.h"
#include "status.h"
#include "tasks.h"

namespace {

// The pause between passes. SEALWICK_TEST_PAUSE_MS (whole milliseconds)
// shortens it for tests, which must not wait through it; nothing else
// should set it, and it never makes the pause longer.
long pauseMilliseconds() {
  const std::string setting = sw::platform::getEnv("SEALWICK_TEST_PAUSE_MS");
  long ms = -1;
  const char* end = setting.data() + setting.size();
  if (std::from_chars(setting.data(), end, ms).ptr != end || setting.empty() || ms < 0) {
    return sw::kPauseMilliseconds;
  }
  return std::min(ms, sw::kPauseMilliseconds);
}

// Everything after the start: the banner, the task list and the passes.
// `defaultLog` is the event log when SEALWICK_LOG is unset.
[[noreturn]] void watch(const char* defaultLog) {
  // Outlives the status line's thread, which reads it: this never returns.
  sw::RunContext run;
  run.lang = sw::chooseLanguage(sw::platform::languageSetting());
  sw::platform::writeStdout(sw::bannerLine(run.lang));
  std::string log = sw::platform::getEnv("SEALWICK_LOG");
  run.log.open(log.empty() ? defaultLog : log);
  if (sw::Error e = sw::ensureConfig(run.lang)) sw::sayWorkingFolderProblem(run, e);
  std::thread(sw::statusLoop, std::cref(run.status)).detach();
  std::vector<sw::Task> tasks;
  sw::CycleMemory memory;
  const sw::Markers markers = sw::realMarkers(&run.fonts);
  const long pause = pauseMilliseconds();
  for (;;) {
    try {
      // While an editor still saves the list, the pass keeps the one it had.
      sw::TaskList list = sw::readTaskList();
      if (!list.busy) {
        run.log.taskList(list);
        tasks = std::move(list.tasks);
      }
      sw::runPass(run, tasks, memory, markers);
    } catch (const std::exception& e) {
      // Out of memory on a huge listing: the next pass tries again.
      run.log.alert("sealwick", std::string("pass cut short: ") + e.what(),
                    sw::platform::ServiceEvent::error);
    }
    // A stop request ends the process at once, in this pause as anywhere
    // (platform/signals.h, platform/service.h).
    sw::platform::sleepMilliseconds(pause);
  }
}

}  // namespace

int main() {
  // A Windows service has no console to show its status line, so its events
  // go to a file in its working folder unless SEALWICK_LOG says otherwise.
  if (sw::platform::runAsService([] { watch("sealwick.log"); })) return 0;
  // Before any output, so that a closed output cannot end the process during the banner.
  sw::platform::installSignalHandlers();
  watch("");
}
