// Checking a document's structure in the relaxed mode, after reading.
#pragma once

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

Error checkDocument(Document& doc);

// The fonts of the interactive form's default resources must exist (checked
// by the optimiser, after it has merged duplicates).
Error checkFormFonts(const Document& doc);

}  // namespace sw::pdf
