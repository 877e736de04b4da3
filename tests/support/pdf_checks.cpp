#include "support/pdf_checks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "support/files.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace sw::test {

std::string qpdfProblems(const std::string& path) {
  const HostResult r = runHostTool({"qpdf", "--check", path});
  return r.exitCode == 0 ? std::string() : r.output + r.errors;
}

std::string qpdfProblemsOf(std::string_view bytes) {
  TempFolder dir;
  const std::string path = dir / "out.pdf";
  writeFile(path, bytes);
  return qpdfProblems(path);
}

std::string qpdf(std::string_view input, const std::string& args) {
  TempFolder dir;
  const std::string in = dir / "in.pdf", out = dir / "out.pdf";
  writeFile(in, input);
  std::vector<std::string> argv{"qpdf"};
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  argv.push_back(in);
  argv.push_back(out);
  const HostResult r = runHostTool(argv);
  std::string result = readWhole(out);
  if ((r.exitCode != 0 && r.exitCode != 3) || result.empty())
    ADD_FAILURE() << "qpdf " << args << " failed (" << r.exitCode << "): " << r.errors;
  return result;
}

}  // namespace sw::test
