// The independent checkers (qpdf, poppler, fontconfig, hb-view) run on the host. On
// Linux they run directly; a Windows test under wine hands them to the host
// through the request folder that scripts/wine-run serves.
#pragma once

#include <string>
#include <vector>

namespace sw::test {

struct HostResult {
  int exitCode = -1;   // -1 when the tool could not be run or did not finish
  std::string output;  // standard output
  std::string errors;  // standard error, or why the tool did not run
};

// Whether runHostTool can reach the host's tools here.
bool hostToolsAvailable();

// Runs `argv` (no shell; argv[0] found on the host's PATH). Under wine,
// arguments that are absolute Windows paths are given as the host sees them.
HostResult runHostTool(const std::vector<std::string>& argv);

// A file of the host (a path a host tool gave) as the program under test
// names it: the same path on Linux, on drive Z: under wine.
std::string hostFile(const std::string& hostPath);

}  // namespace sw::test

// Skips the current test when the host's checkers cannot be reached.
#define SKIP_WITHOUT_HOST_TOOLS()                                                      \
  do {                                                                                 \
    if (!::sw::test::hostToolsAvailable())                                             \
      GTEST_SKIP() << "qpdf and poppler run on the host: start this test through "     \
                      "scripts/wine-run, which sets SEALWICK_HOST_TOOLS";              \
  } while (false)
