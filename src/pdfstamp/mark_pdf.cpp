#include "pdfstamp/mark_pdf.h"

namespace sw::pdfstamp {

Error markPDF(const std::string&, const std::string&, const std::string&, double) {
  return Error::fail("not supported yet");
}

}  // namespace sw::pdfstamp
