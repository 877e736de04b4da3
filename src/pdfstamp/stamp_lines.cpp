/*
 * Fills the placeholders first, then converts to the codes wanted, then cuts into lines.
 */
#include "pdfstamp/stamp_lines.h"

#include "pdfstamp/placeholders.h"
#include "pdfstamp/winansi.h"

namespace sw::pdfstamp {

Lines stampLines(std::string_view text, int page, int pageCount, std::string_view timestamp,
                 bool utf8) {
  const ExpandedText expanded = expandPlaceholders(text, page, pageCount, timestamp);
  const std::string codes = utf8 ? expanded.text : toWinAnsi(expanded.text);
  Lines out{{std::string()}, expanded.pageDependent};
  for (size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == '\n' || (codes[i] == '\\' && i + 1 < codes.size() && codes[i + 1] == 'n')) {
      // Skips the "n" as well, so the two typed characters act as one break.
      if (codes[i] == '\\') ++i;
      out.lines.emplace_back();
    } else {
      out.lines.back() += codes[i];
    }
  }
  // Drops one empty piece only: "a\n\n" gives "a" and "", and an empty text gives no lines.
  if (out.lines.back().empty()) out.lines.pop_back();
  return out;
}

}  // namespace sw::pdfstamp
