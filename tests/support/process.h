// Running the program under test from tests. Arguments go to the program as
// they are, with no shell in between.
#pragma once

#include <string>
#include <vector>

namespace sw::test {

// A program left running in the background, its standard output and error
// going to a file, until stop() or the end of the object kills it.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& args, const std::string& workDir,
                 const std::string& outputFile);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool started() const;
  bool alive() const;
  void stop();

 private:
  long long id_ = -1;  // process id, or on Windows the process handle
};

}  // namespace sw::test
