// The file-level rewrite of one PDF: read, check, optimise, stamp, write.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// Rewrites `inPath` into `outPath` with `stamp` on every page, then renames
// `inPath` to its done name. When `outPath` is empty or names the same file
// as `inPath` the result goes through inPath + ".tmp" straight to the done
// name and `inPath` is removed; otherwise it goes through outPath + ".tmp"
// and replaces `outPath` only when complete (platform::markThrough). A file
// over pdf::Limits::maxFileBytes is refused before it is read. What the
// stamping notes (stampDocument) goes to `notes` when given.
Error stampPdfFile(const std::string& inPath, const std::string& outPath, const StampSpec& stamp,
                   std::vector<std::string>* notes = nullptr);

// The same with the page-stamping step given by the caller (tests pass one
// that does nothing).
using StampStep = std::function<Error(pdf::Document&, const StampSpec&)>;
Error stampPdfFile(const std::string& inPath, const std::string& outPath, const StampSpec& stamp,
                   const StampStep& stampStep);

// Inside a catch block: the error a PDF job reports for what it threw (out
// of memory, out of object numbers, or an internal fault).
Error thrownError();

}  // namespace sw::pdfstamp
