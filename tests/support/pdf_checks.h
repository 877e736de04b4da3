// qpdf as an independent checker and transformer of PDFs in tests (run on
// the host; see host_tools.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sw::test {

// qpdf's verdict on a file: empty when it finds neither errors nor warnings.
std::string qpdfProblems(const std::string& path);
std::string qpdfProblemsOf(std::string_view bytes);

// The file with every stream uncompressed and no object streams, as
// "qpdf --qdf" writes it; qpdf failing fails the test.
std::string qpdfExpanded(const std::string& path);

// pdffonts' listing of a file's fonts, one line a font, the heading left
// out; pdffonts failing fails the test.
std::vector<std::string> pdfFonts(const std::string& path);

// Whether every font of such a listing is embedded: its "emb" column says yes.
bool allEmbedded(const std::vector<std::string>& fonts);

// How often `what` occurs in `text` (an expanded file, say), overlaps counted.
size_t occurrences(std::string_view text, std::string_view what);

// `input` rewritten by "qpdf ARGS in out" (ARGS split at spaces); qpdf's
// warnings (exit code 3) still count as success, anything else fails the test.
std::string qpdf(std::string_view input, const std::string& args);

}  // namespace sw::test
