// Start-up and the endless watch cycle. The process runs until it is stopped.
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "cycle.h"
#include "event_log.h"
#include "messages.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/signals.h"
#include "status.h"
#include "tasks.h"

int main() {
  // First, so that a closed output cannot end the process during the banner.
  sw::platform::installSignalHandlers();
  sw::chooseLanguage(sw::platform::getEnv("LANG"));
  sw::platform::writeStdout(sw::bannerLine());
  sw::openEventLog(sw::platform::getEnv("SEALWICK_LOG"));
  if (sw::Error e = sw::ensureConfig()) sw::sayWorkingFolderProblem(e);
  std::thread(sw::statusLoop).detach();
  std::vector<sw::Task> tasks;
  sw::CycleMemory memory;
  for (;;) {
    try {
      // While an editor still saves the list, the pass keeps the one it had.
      sw::TaskList list = sw::readTaskList();
      if (!list.Busy) {
        sw::logTaskList(list);
        tasks = std::move(list.Tasks);
      }
      sw::runPass(tasks, memory);
    } catch (const std::exception&) {
      // Out of memory on a huge listing: the next pass tries again.
    }
    sw::platform::sleepMilliseconds(sw::kPauseMilliseconds);
  }
}
