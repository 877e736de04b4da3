/*
 * Takes a PDF through reading, repair, optimising, stamping and output preparation, each step
 * working on the same document and the first error ending the run. The sink is used only by the
 * final write, so an earlier failure leaves it untouched. guardPdfJob stands apart: a caller wraps
 * a job in it to turn exceptions into errors.
 */
#include "pdfstamp/stamp_pdf.h"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "pdf/check.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "pdfstamp/prepare_output.h"
#include "pdfstamp/stamp_document.h"

namespace sw::pdfstamp {

StampStep stampEveryPage(std::vector<std::string>* notes, FontCache* fonts) {
  // Captures the bare pointers, so what they point to must outlive the returned step.
  return [notes, fonts](pdf::Document& doc, const StampSpec& s) {
    return stampDocument(doc, s, notes, fonts);
  };
}

Error stampPdf(std::string bytes, const StampSpec& stamp, const StampStep& stampStep,
               std::time_t now, const ByteSink& sink) {
  return stampPdf(memorySource(std::make_shared<const std::string>(std::move(bytes))), stamp,
                  stampStep, now, sink);
}

Error stampPdf(std::shared_ptr<const ByteSource> source, const StampSpec& stamp,
               const StampStep& stampStep, std::time_t now, const ByteSink& sink) {
  // Taken now because the next line gives the source away.
  const uint64_t size = source->size;
  Result<pdf::Document> doc = pdf::readDocument(std::move(source));
  if (!doc) return doc.error();
  if (Error e = pdf::checkAndRepair(*doc)) return e;
  if (Error e = pdf::optimiseDocument(*doc)) return e;
  if (Error e = stampStep(*doc, stamp)) return e;
  if (Error e = prepareOutput(*doc, now, size)) return e;
  return pdf::writeDocument(*doc, pdf::WriteOptions{}, sink);
}

Error guardPdfJob(const std::function<Error()>& job) {
  // std::bad_alloc derives from std::exception, so its handler has to come first to give its own
  // message.
  try {
    return job();
  } catch (const std::bad_alloc&) {
    return Error::internal("pdf: out of memory");
  } catch (const std::exception& e) {
    return Error::internal(std::string("pdf: internal error: ") + e.what());
  } catch (...) {
    return Error::internal("pdf: internal error");
  }
}

}  // namespace sw::pdfstamp
