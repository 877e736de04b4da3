#include "pdfstamp/fixed_number.h"

#include <charconv>

namespace sw::pdfstamp {

void appendFixed(std::string& out, double value, int digits) {
  char buffer[512];  // room for the largest double in fixed notation
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, digits);
  out.append(buffer, result.ptr);
}

}  // namespace sw::pdfstamp
