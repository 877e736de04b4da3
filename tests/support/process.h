// Running the program under test, and any other program, from tests: the one
// place that starts processes. Arguments go to the program as they are, with
// no shell in between; standard input is empty.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sw::test {

// What to start and where its output goes.
struct Launch {
  std::vector<std::string> args;  // the program's path first (on POSIX, or a name on PATH)
  std::string workDir;     // empty: the caller's
  std::string outputFile;  // standard output, and standard error unless errorFile is set
  std::string errorFile;
  // Standard output a pipe that nobody reads, so that every write to it fails
  // (outputFile is then unused).
  bool closedOutput = false;
  // Variables set to a value, or removed when there is none; the rest is
  // inherited. Names compare as the system compares them (on Windows without
  // regard to case).
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
#ifndef _WIN32
  // A process group of its own, which stop() ends whole: the program and
  // whatever it started (strace's traced program, say).
  bool ownGroup = false;
#endif
};

// What a program used in its life, read when it has ended: the largest
// resident memory it had at once, and its CPU time (user and system).
struct Usage {
  uint64_t peakBytes = 0;
  double cpuSeconds = 0;
};

// A program left running in the background until it ends, or until stop()
// or the end of the object kills it.
class RunningProgram {
 public:
  explicit RunningProgram(const Launch& launch);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const;
  bool alive() const;
  void stop();

  // Holds every thread of the program still, and lets it go on.
  void suspend();
  void resume();

#ifndef _WIN32
  void signal(int number);
#endif

  // The exit code once the program has ended (minus the signal's number
  // when a signal ended it); nothing when it still runs after `limit`.
  std::optional<int> exitCode(std::chrono::milliseconds limit);

  // Its usage once it has ended (after exitCode saw the end, or stop());
  // nothing while it runs.
  std::optional<Usage> usage() const;

 private:
  bool reap(bool wait) const;

  long long id_ = -1;  // process id, or on Windows the process handle
#ifndef _WIN32
  bool ownGroup_ = false;
#endif
  mutable std::optional<int> exit_;  // once the program has ended
  mutable std::optional<Usage> usage_;
};

}  // namespace sw::test
