#include "marking/mark_pdf.h"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "marking/done_step.h"
#include "pdf/limits.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace sw::marking {
namespace {

// Up to this size a PDF is read at once: one read costs less than the
// thousands of small ones its objects and streams would take, and it stays
// within the memory kept for buffers. Larger ones are read where needed.
constexpr uint64_t kReadWholeBytes = 16 << 20;

Error stampFile(const std::string& inPath, const std::string& outPath,
                const pdfstamp::StampSpec& stamp, const pdfstamp::StampStep& stampStep) {
  // Only the objects are read into memory; a file too large even for that
  // is refused unread.
  const uint64_t maxBytes = pdf::Limits{}.maxFileBytes;
  Result<uint64_t> size = platform::fileSize(inPath);
  if (size && *size > maxBytes) {
    return Error::limit("pdf: " + inPath + " is " + std::to_string(*size) +
                        " bytes, over the limit of " + std::to_string(maxBytes) + " bytes");
  }
  return markThrough(inPath, outPath, [&](platform::HeldFile& held, StagedFile& target) {
    const ByteSink sink = [&target](std::string_view piece) { return target.write(piece); };
    if (held.size() <= kReadWholeBytes) {
      Result<std::string> bytes = held.read(kReadWholeBytes);
      if (!bytes) return bytes.error();
      return pdfstamp::stampPdf(std::move(*bytes), stamp, stampStep, platform::currentTime(), sink);
    }
    // The held file stays open and unchanged (or the output is not kept)
    // until the output is written: stream data is read from it as needed.
    auto source = std::make_shared<ByteSource>();
    source->size = held.size();
    source->readAt = [&held](uint64_t offset, std::span<char> out) { return held.readAt(offset, out); };
    return pdfstamp::stampPdf(std::move(source), stamp, stampStep, platform::currentTime(), sink);
  });
}

// The repairs the reader made, as notes of the file, before what the
// stamping notes. A file damaged all through may need thousands: the first
// ones stand for the rest.
pdfstamp::StampStep notingRepairs(std::vector<std::string>* notes, pdfstamp::FontCache* fonts) {
  pdfstamp::StampStep stamp = pdfstamp::stampEveryPage(notes, fonts);
  if (notes == nullptr) return stamp;
  return [notes, stamp](pdf::Document& doc, const pdfstamp::StampSpec& settings) {
    constexpr size_t kMaxRepairNotes = 20;
    const size_t shown = std::min(doc.notes.size(), kMaxRepairNotes);
    for (size_t i = 0; i < shown; ++i) notes->push_back("repaired: " + doc.notes[i]);
    if (doc.notes.size() > shown) {
      notes->push_back("repaired: " + std::to_string(doc.notes.size() - shown) + " more");
    }
    return stamp(doc, settings);
  };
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
    return stampFile(src, dest, *stamp, notingRepairs(notes, fonts));
  });
}

}  // namespace sw::marking
