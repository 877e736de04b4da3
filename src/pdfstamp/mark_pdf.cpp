/*
 * Turns an opacity into a stamp description, parses it together with the text, and lets
 * stampPdfFile do the file work, handing back any exception as an Error.
 */
#include "pdfstamp/mark_pdf.h"

#include <charconv>
#include <cmath>

#include "pdfstamp/stamp_pdf_file.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

std::string stampDescription(double opacity) {
  std::string op;
  if (std::isnan(opacity)) {
    op = "NaN";
  } else if (std::isinf(opacity)) {
    op = opacity > 0 ? "+Inf" : "-Inf";
  } else {
    // The largest double has 309 digits before the point; sign, point and six decimals bring it to
    // 317 characters.
    char buf[400];  // fixed-point of the largest double
    auto r = std::to_chars(buf, buf + sizeof buf, opacity, std::chars_format::fixed, 6);
    op.assign(buf, r.ptr);
  }
  return "points:48, rotation:45, op:" + op + ", color:#FF0000";  // fixed text: users and scripts match it
}

Error markPDF(const std::string& src, const std::string& dest, const std::string& text,
              double opacity, std::vector<std::string>* notes) {
  try {
    Result<StampSpec> stamp = parseStamp(text, stampDescription(opacity));
    if (!stamp) return stamp.error();  // before any file is touched
    return stampPdfFile(src, dest, *stamp, notes);
  } catch (...) {
    return thrownError();
  }
}

}  // namespace sw::pdfstamp
