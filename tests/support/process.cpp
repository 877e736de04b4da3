// The parts of RunningProgram that are the same on every system.
#include "support/process.h"

#include "support/wait.h"

namespace sw::test {

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::alive() const { return started() && !reap(false); }

std::optional<int> RunningProgram::exitCode(std::chrono::milliseconds limit) {
  if (!started() || !eventually([&] { return reap(false); }, limit, std::chrono::milliseconds(5))) {
    return std::nullopt;
  }
  return exit_;
}

std::optional<Usage> RunningProgram::usage() const { return usage_; }

}  // namespace sw::test
