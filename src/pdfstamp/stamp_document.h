// Laying the text stamp on every page of a loaded document.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

struct FontCache;  // font_choice.h

// Stamps pages 1 to the page count in order, then sets the version to 1.7.
// Stops at the first error; the document is then not to be written. In a
// document that claims PDF/A-2 or later, which must embed every font, a
// Helvetica stamp is set in an embedded stand-in with Helvetica's widths
// (from `fonts`, found afresh without it). A conformance claim the stamp
// breaks (PDF/A-1's, or a later one where no stand-in is installed) is
// removed, with a line in `notes` (when given) that says so.
Error stampDocument(pdf::Document& doc, const StampSpec& stamp,
                    std::vector<std::string>* notes = nullptr, FontCache* fonts = nullptr);

}  // namespace sw::pdfstamp
