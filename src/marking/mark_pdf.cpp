#include "marking/mark_pdf.h"

#include <string>
#include <utility>

#include "marking/done_step.h"
#include "pdf/limits.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace sw::marking {
namespace {

Error stampFile(const std::string& inPath, const std::string& outPath,
                const pdfstamp::StampSpec& stamp, const pdfstamp::StampStep& stampStep) {
  // The whole file is held in memory: one too large is refused unread.
  const uint64_t maxBytes = pdf::Limits{}.maxFileBytes;
  Result<uint64_t> size = platform::fileSize(inPath);
  if (size && *size > maxBytes) {
    return Error::limit("pdf: " + inPath + " is " + std::to_string(*size) +
                        " bytes, over the limit of " + std::to_string(maxBytes) + " bytes");
  }
  return markThrough(inPath, outPath, maxBytes, [&](std::string bytes, StagedFile& target) {
    return pdfstamp::stampPdf(std::move(bytes), stamp, stampStep, platform::currentTime(),
                              [&target](std::string_view piece) { return target.write(piece); });
  });
}

}  // namespace

Error stampPdfFile(const std::string& inPath, const std::string& outPath,
                   const pdfstamp::StampSpec& stamp, const pdfstamp::StampStep& stampStep) {
  return pdfstamp::guardPdfJob([&] { return stampFile(inPath, outPath, stamp, stampStep); });
}

Error markPDF(const std::string& src, const std::string& dest, const std::string& text,
              double opacity, std::vector<std::string>* notes, pdfstamp::FontCache* fonts) {
  return pdfstamp::guardPdfJob([&] {
    Result<pdfstamp::StampSpec> stamp =
        pdfstamp::parseStamp(text, pdfstamp::stampDescription(opacity), fonts);
    if (!stamp) return stamp.error();  // before any file is touched
    return stampFile(src, dest, *stamp, pdfstamp::stampEveryPage(notes, fonts));
  });
}

}  // namespace sw::marking
