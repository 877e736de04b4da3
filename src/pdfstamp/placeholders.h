// The placeholders of a stamp text: %p, %P, %t, %v and %%.
#pragma once

#include <string>
#include <string_view>

namespace sw::pdfstamp {

struct ExpandedText {
  std::string text;
  bool pageDependent = false;  // a placeholder was used
};

// Replaces, left to right: "%p" by `page` plus the number in the digits that
// follow it, "%P" by `pageCount`, "%t" by `timestamp`, "%v" by the version
// text. "%%" gives "%", and its second "%" opens a placeholder again ("%%p"
// on page 2 gives "%2"). Any other "%" is dropped, as is one at the end.
// `page` is 1-based. The result grows at most linearly with `text`.
ExpandedText expandPlaceholders(std::string_view text, int page, int pageCount,
                                std::string_view timestamp);

// The current local time as "%t" shows it, e.g. "2024-05-01 13:07".
std::string localTimestamp();

}  // namespace sw::pdfstamp
