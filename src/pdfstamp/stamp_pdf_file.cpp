/*
 * Rewrites a PDF on disk through a staged file. The public call refuses an oversized input, then
 * platform::markThrough calls back with the file's bytes and a target, and rewrite runs the
 * document steps and writes the result piece by piece. Exceptions are caught at the outer call and
 * converted by thrownError, so both kinds of failure come back as an Error.
 */
#include "pdfstamp/stamp_pdf_file.h"

#include <exception>
#include <memory>
#include <new>
#include <string>

#include "pdf/check.h"
#include "pdf/limits.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "pdfstamp/stamp_document.h"
#include "platform/clock.h"
#include "platform/marking.h"

namespace sw::pdfstamp {
namespace {

// Read, check, optimise, stamp and write into `target`.
Error rewrite(std::string bytes, const StampSpec& stamp, const StampStep& stampStep,
              platform::StagedFile& target) {
  // Shared so that the size is still at hand for the writer's options after the document has been
  // read.
  auto input = std::make_shared<const std::string>(std::move(bytes));
  Result<pdf::Document> doc = pdf::readDocument(input);
  if (!doc) return doc.error();
  if (Error e = pdf::checkDocument(*doc)) return e;
  if (Error e = pdf::optimiseDocument(*doc)) return e;
  if (Error e = stampStep(*doc, stamp)) return e;
  pdf::WriteOptions options;
  options.now = platform::currentTime();
  options.sourceSize = input->size();
  return pdf::writeDocument(*doc, options,
                            [&target](std::string_view piece) { return target.write(piece); });
}

}  // namespace

Error stampPdfFile(const std::string& inPath, const std::string& outPath, const StampSpec& stamp,
                   const StampStep& stampStep) {
  try {
    // The whole file is held in memory: one too large is refused unread.
    const uint64_t maxBytes = pdf::Limits{}.maxFileBytes;
    Result<uint64_t> size = platform::fileSize(inPath);
    // A size that cannot be found is no error here: the call goes on to markThrough, which gets
    // the same limit.
    if (size && *size > maxBytes) {
      return Error::fail("pdf: " + inPath + " is " + std::to_string(*size) +
                         " bytes, over the limit of " + std::to_string(maxBytes) + " bytes");
    }
    return platform::markThrough(inPath, outPath, maxBytes,
                                 [&](std::string bytes, platform::StagedFile& target) {
                                   return rewrite(std::move(bytes), stamp, stampStep, target);
                                 });
  } catch (...) {
    return thrownError();
  }
}

// Rethrows the exception being handled to sort it by type; called with none being handled, the
// bare throw ends the program through std::terminate. std::bad_alloc must stand before its base
// std::exception, or running out of memory would be reported as an internal error.
Error thrownError() {
  try {
    throw;
  } catch (const pdf::ObjectNumbersExhausted& e) {
    return Error::fail(e.what());
  } catch (const std::bad_alloc&) {
    return Error::fail("pdf: out of memory");
  } catch (const std::exception& e) {
    return Error::fail(std::string("pdf: internal error: ") + e.what());
  } catch (...) {
    return Error::fail("pdf: internal error");
  }
}

Error stampPdfFile(const std::string& inPath, const std::string& outPath, const StampSpec& stamp,
                   std::vector<std::string>* notes) {
  // A lambda converts to StampStep but not to a vector pointer, so this reaches the other overload
  // and does not call itself.
  return stampPdfFile(inPath, outPath, stamp, [notes](pdf::Document& doc, const StampSpec& s) {
    return stampDocument(doc, s, notes);
  });
}

}  // namespace sw::pdfstamp
