#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "support/process.h"

namespace sw::test {

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::string& workDir,
                               const std::string& outputFile) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0 || ::dup2(fd, STDERR_FILENO) < 0 ||
        ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  id_ = pid;
}

RunningProgram::~RunningProgram() { stop(); }

bool RunningProgram::started() const { return id_ > 0; }

bool RunningProgram::alive() const {
  return started() && ::waitpid(static_cast<pid_t>(id_), nullptr, WNOHANG) == 0;
}

void RunningProgram::stop() {
  if (!started()) return;
  ::kill(static_cast<pid_t>(id_), SIGKILL);
  ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
  id_ = -1;
}

}  // namespace sw::test
