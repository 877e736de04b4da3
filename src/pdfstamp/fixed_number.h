// Numbers in the stamp's settings and content streams.
#pragma once

#include <string>

namespace sw::pdfstamp {

// Appends `value` as printf's "%.<digits>f" does in the C locale, whatever
// locale the program runs in.
void appendFixed(std::string& out, double value, int digits);

}  // namespace sw::pdfstamp
