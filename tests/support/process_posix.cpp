/*
 * Starts a child with fork and execvpe and follows it by process id, where -1 means that nothing
 * was started or that stop() has finished. The constructor prepares arguments, environment and
 * descriptors before the fork, so that little is left to do in the child. reap() alone collects
 * the child and stores its exit code and usage, from which later calls answer.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "support/process.h"

extern char** environ;

namespace sw::test {
namespace {

// The caller's environment with `changes` made.
std::vector<std::string> environment(const Launch& launch) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    const std::string_view name = entry.substr(0, entry.find('='));
    bool changed = false;
    for (const auto& change : launch.env) changed = changed || change.first == name;
    if (!changed) env.emplace_back(entry);
  }
  for (const auto& [name, value] : launch.env) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// The pointers lead into `texts`, which must outlive them unchanged; exec finds the end of the
// list by the null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

int openForWriting(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace

RunningProgram::RunningProgram(const Launch& launch) : ownGroup_(launch.ownGroup) {
  std::vector<std::string> args = launch.args, env = environment(launch);
  if (args.empty()) return;
  const std::vector<char*> argv = pointers(args), envp = pointers(env);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = -1;
  if (launch.closedOutput) {
    int pipes[2];
    // With the read end closed before the fork, the pipe has no reader, so a write fails with
    // EPIPE or SIGPIPE ends the program.
    if (::pipe2(pipes, O_CLOEXEC) == 0) {
      ::close(pipes[0]);
      out = pipes[1];
    }
  } else {
    out = openForWriting(launch.outputFile);
  }
  // dup shares one file offset, so the two streams follow each other in the file instead of
  // overwriting.
  const int err = launch.errorFile.empty() ? ::dup(out) : openForWriting(launch.errorFile);
  if (in >= 0 && out >= 0 && err >= 0) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      // A step that fails here shows as exit code 126 and a failed exec as 127; started() is true
      // in both cases.
      if ((ownGroup_ && ::setpgid(0, 0) != 0) || ::dup2(in, STDIN_FILENO) < 0 ||
          ::dup2(out, STDOUT_FILENO) < 0 || ::dup2(err, STDERR_FILENO) < 0 ||
          (!launch.workDir.empty() && ::chdir(launch.workDir.c_str()) != 0)) {
        ::_exit(126);
      }
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (pid > 0) {
      if (ownGroup_) (void)::setpgid(pid, pid);  // settled before stop() can kill the group
      id_ = pid;
    }
  }
  for (const int fd : {in, out, err}) {
    if (fd >= 0) ::close(fd);
  }
}

bool RunningProgram::started() const { return id_ > 0; }

bool RunningProgram::reap(bool wait) const {
  if (exit_) return true;
  int status = 0;
  rusage used{};
  // wait4 gives this child's own figures, where getrusage(RUSAGE_CHILDREN)
  // would give the largest of every child reaped so far.
  if (::wait4(static_cast<pid_t>(id_), &status, wait ? 0 : WNOHANG, &used) != id_) return false;
  // Ended by SIGKILL gives -9, exit(3) gives 3.
  exit_ = WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  // ru_maxrss is in KiB on Linux.
  usage_ = Usage{static_cast<uint64_t>(used.ru_maxrss) * 1024, seconds(used.ru_utime) + seconds(used.ru_stime)};
  return true;
}

void RunningProgram::stop() {
  if (!started()) return;
  // The whole group, even when its leader has ended before the rest.
  if (ownGroup_) ::kill(-static_cast<pid_t>(id_), SIGKILL);
  // A child that has already ended is just collected; a live one is killed and then waited for, so
  // that no zombie stays.
  if (!reap(false)) {
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    reap(true);
  }
  // Makes a second call, such as the destructor's, do nothing; usage_ stays readable.
  id_ = -1;
}

void RunningProgram::suspend() { signal(SIGSTOP); }

void RunningProgram::resume() { signal(SIGCONT); }

void RunningProgram::signal(int number) {
  // Once the child is reaped, the system may give its id to another process.
  if (started() && !exit_) ::kill(static_cast<pid_t>(id_), number);
}

}  // namespace sw::test
