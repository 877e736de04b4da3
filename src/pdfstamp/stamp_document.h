// Laying the text stamp on every page of a loaded document.
#pragma once

#include "error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// Stamps pages 1 to the page count in order, then sets the version to 1.7.
// Stops at the first error; the document is then not to be written.
Error stampDocument(pdf::Document& doc, const StampSpec& stamp);

}  // namespace sw::pdfstamp
