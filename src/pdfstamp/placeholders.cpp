#include "pdfstamp/placeholders.h"

#include <cstdio>

#include "base/ascii.h"
#include "platform/clock.h"

namespace sw::pdfstamp {
namespace {

// Shown by "%v".
constexpr std::string_view kVersionText = "sealwick " SEALWICK_VERSION;

// `digits` (possibly none) plus `page`, in decimal. Works on the text, so a
// digit run of any length adds without overflow.
std::string addToDecimal(std::string_view digits, int page) {
  while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
  std::string sum = digits.empty() ? "0" : std::string(digits);
  unsigned long long carry = page > 0 ? static_cast<unsigned long long>(page) : 0;
  for (size_t i = sum.size(); i-- > 0 && carry != 0;) {
    carry += static_cast<unsigned>(sum[i] - '0');
    sum[i] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  return carry != 0 ? std::to_string(carry) + sum : sum;
}

}  // namespace

ExpandedText expandPlaceholders(std::string_view text, int page, int pageCount,
                                std::string_view timestamp) {
  ExpandedText out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '%') {
      out.text += text[i++];
      continue;
    }
    if (i + 1 == text.size()) break;  // a lone "%" at the end is dropped
    const char c = text[i + 1];
    if (c == '%') {
      out.text += '%';
      ++i;  // the second "%" opens the next placeholder
      continue;
    }
    if (c != 'p' && c != 'P' && c != 't' && c != 'v') {
      ++i;  // drop the "%", keep the character
      continue;
    }
    out.pageDependent = true;
    i += 2;
    if (c == 'p') {
      const size_t start = i;
      while (i < text.size() && isDigit(text[i])) ++i;
      out.text += addToDecimal(text.substr(start, i - start), page);
    } else if (c == 'P') {
      out.text += std::to_string(pageCount);
    } else if (c == 't') {
      out.text += timestamp;
    } else {
      out.text += kVersionText;
    }
  }
  return out;
}

std::string localTimestamp() {
  const std::optional<platform::LocalTime> local = platform::localTime(platform::currentTime());
  if (!local) return {};
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d", local->year, local->month,
                local->day, local->hour, local->minute);
  return buffer;
}

}  // namespace sw::pdfstamp
