// Laying the text stamp on every page of a loaded document.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// Stamps pages 1 to the page count in order, then sets the version to 1.7.
// Stops at the first error; the document is then not to be written. A
// conformance claim the stamp breaks is removed, with a line in `notes`
// (when given) that says so.
Error stampDocument(pdf::Document& doc, const StampSpec& stamp,
                    std::vector<std::string>* notes = nullptr);

}  // namespace sw::pdfstamp
