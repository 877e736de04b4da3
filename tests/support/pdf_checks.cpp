/*
 * Runs qpdf and pdffonts through runHostTool and turns their exit codes and output into values a
 * test can compare. Functions that take bytes first write them to a TempFolder, because the tools
 * work on paths. A failed check comes back as text from qpdfProblems, whereas the other tool calls
 * record a test failure and still return what they have.
 */
#include "support/pdf_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "support/files.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace sw::test {

std::string qpdfProblems(const std::string& path) {
  const HostResult r = runHostTool({"qpdf", "--check", path});
  // qpdf exits with 3 for mere warnings, so these are reported here as well.
  return r.exitCode == 0 ? std::string() : r.output + r.errors;
}

std::string qpdfProblemsOf(std::string_view bytes) {
  TempFolder dir;
  const std::string path = dir / "out.pdf";
  writeFile(path, bytes);
  return qpdfProblems(path);
}

std::string qpdfExpanded(const std::string& path) {
  const HostResult r = runHostTool({"qpdf", "--qdf", "--object-streams=disable", path, "-"});
  if (r.exitCode != 0) ADD_FAILURE() << "qpdf --qdf " << path << " failed (" << r.exitCode << "): " << r.errors;
  return r.output;
}

std::vector<std::string> pdfFonts(const std::string& path) {
  const HostResult r = runHostTool({"pdffonts", path});
  if (r.exitCode != 0) ADD_FAILURE() << "pdffonts " << path << " failed (" << r.exitCode << "): " << r.errors;
  std::vector<std::string> fonts;
  std::istringstream lines(r.output);
  std::string line;
  for (int n = 0; std::getline(lines, line); ++n) {
    if (n >= 2) fonts.push_back(line);  // after the names of the columns and a rule
  }
  return fonts;
}

bool allEmbedded(const std::vector<std::string>& fonts) {
  return std::all_of(fonts.begin(), fonts.end(), [](const std::string& font) {
    // The name, a type of one or more words, the encoding, then the columns
    // emb, sub and uni and the object number and generation.
    std::istringstream in(font);
    // Counting from the end avoids the type, which may be several words. "F TrueType WinAnsi yes
    // yes no 7 0" has 8 words, and index 8 - 5 = 3 is the emb column. An empty list of fonts gives
    // true.
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words.size() >= 7 && words[words.size() - 5] == "yes";
  });
}

size_t occurrences(std::string_view text, std::string_view what) {
  size_t n = 0;
  // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
  for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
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
  // The output is read before `dir` goes out of scope, and an empty one is a failure whatever the
  // exit code says.
  if ((r.exitCode != 0 && r.exitCode != 3) || result.empty())
    ADD_FAILURE() << "qpdf " << args << " failed (" << r.exitCode << "): " << r.errors;
  return result;
}

}  // namespace sw::test
