#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/files.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace sw::test {

bool hostToolsAvailable() { return true; }

std::string hostFile(const std::string& hostPath) { return hostPath; }

// Output goes to files rather than pipes, so a tool that writes much to both
// streams never blocks on the one not being read.
HostResult runHostTool(const std::vector<std::string>& argv) {
  HostResult r;
  TempFolder dir;
  if (dir.path.empty() || argv.empty()) return r;
  const std::string out = dir / "out", err = dir / "err";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || o < 0 || e < 0 || ::dup2(in, STDIN_FILENO) < 0 || ::dup2(o, STDOUT_FILENO) < 0 ||
        ::dup2(e, STDERR_FILENO) < 0) {
      ::_exit(126);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return r;
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.output = readWhole(out);
  r.errors = readWhole(err);
  if (r.exitCode == 127) r.errors += argv[0] + ": not found on the host\n";
  return r;
}

}  // namespace sw::test
