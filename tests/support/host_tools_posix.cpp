#include "support/host_tools.h"

#include <chrono>

#include "support/files.h"
#include "support/process.h"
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
  Launch launch;
  launch.args = argv;
  launch.outputFile = out;
  launch.errorFile = err;
  RunningProgram tool(launch);
  // As long as the request folder under wine waits for a tool.
  const std::optional<int> code = tool.exitCode(std::chrono::minutes(4));
  tool.stop();
  if (code && *code >= 0) r.exitCode = *code;  // else not started, not finished or ended by a signal
  r.output = readWhole(out);
  r.errors = readWhole(err);
  if (r.exitCode == 127) r.errors += argv[0] + ": not found on the host\n";
  return r;
}

}  // namespace sw::test
