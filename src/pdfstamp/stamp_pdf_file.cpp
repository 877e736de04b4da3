#include "pdfstamp/stamp_pdf_file.h"

#include <exception>
#include <memory>
#include <new>

#include "pdf/check.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "pdfstamp/stamp_document.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace sw::pdfstamp {
namespace {

// Read, check, optimise, stamp and write into `target`.
Error rewrite(std::string bytes, const StampSpec& stamp, const StampStep& stampStep,
              platform::StagedFile& target) {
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
    Result<std::string> bytes = platform::readFile(inPath);
    if (!bytes) return bytes.error();
    // The same file under another name must take the in-place route, or
    // creating the target would truncate the source.
    bool inPlace = outPath.empty() || platform::sameFile(inPath, outPath);
    const std::string& finalPath = inPlace ? inPath : outPath;
    // The staged target is removed unless committed, so a failure leaves no
    // temporary file and an existing destination as it was.
    Result<platform::StagedFile> target = platform::StagedFile::create(finalPath, finalPath + ".tmp");
    if (!target) return target.error();
    if (Error e = rewrite(std::move(*bytes), stamp, stampStep, *target)) return e;
    return target->commit();
  } catch (const std::bad_alloc&) {
    return Error::fail("pdf: out of memory");
  } catch (const std::exception& e) {
    return Error::fail(std::string("pdf: internal error: ") + e.what());
  } catch (...) {
    return Error::fail("pdf: internal error");
  }
}

Error stampPdfFile(const std::string& inPath, const std::string& outPath, const StampSpec& stamp) {
  return stampPdfFile(inPath, outPath, stamp, stampDocument);
}

}  // namespace sw::pdfstamp
