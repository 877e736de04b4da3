// What stamping changes in a document beyond its pages, before it is
// written: what a rewrite invalidates goes, the dates, producer and file
// identifier are renewed.
#pragma once

#include <cstdint>
#include <ctime>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdfstamp {

// Prepares `doc` to be written at `now` from a source of `sourceSize` bytes:
// removes the catalog's /Version (the header alone declares the version) and
// the usage-rights signatures, and renews the information dictionary and
// /ID (pdf::updateInfo, pdf::updateFileId). Fails, changing nothing, for a
// document the writer refuses (pdf::checkWritable); fails for an identifier
// that is not one or two strings.
Error prepareOutput(pdf::Document& doc, std::time_t now, uint64_t sourceSize);

}  // namespace sw::pdfstamp
