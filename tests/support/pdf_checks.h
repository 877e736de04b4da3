// qpdf as an independent checker and transformer of PDFs in tests (run on
// the host; see host_tools.h).
#pragma once

#include <string>
#include <string_view>

namespace sw::test {

// qpdf's verdict on a file: empty when it finds neither errors nor warnings.
std::string qpdfProblems(const std::string& path);
std::string qpdfProblemsOf(std::string_view bytes);

// `input` rewritten by "qpdf ARGS in out" (ARGS split at spaces); qpdf's
// warnings (exit code 3) still count as success, anything else fails the test.
std::string qpdf(std::string_view input, const std::string& args);

}  // namespace sw::test
