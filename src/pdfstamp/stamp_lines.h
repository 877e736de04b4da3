// The lines of a stamp text on one page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sw::pdfstamp {

struct Lines {
  std::vector<std::string> lines;  // WinAnsi codes, or UTF-8 for a stamp with a font
  bool pageDependent = false;
};

// The text's lines on one page: placeholders filled, in WinAnsi codes unless
// `utf8`, cut at each "\n" (backslash, n) or line feed; an empty piece after
// the last break is no line.
Lines stampLines(std::string_view text, int page, int pageCount, std::string_view timestamp,
                 bool utf8 = false);

}  // namespace sw::pdfstamp
