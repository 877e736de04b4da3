// Checking a document's structure in the relaxed mode, after reading.
#pragma once

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

// Refuses a document without a catalog or with a page tree that cannot be
// one; repairs in place what can be: the page tree's links and counts, a
// wrongly typed information dictionary (dropped), a one-element /ID, broken
// outline chains.
Error checkAndRepair(Document& doc);

// The fonts of the interactive form's default resources must exist (checked
// by the optimiser, after it has merged duplicates).
Error checkFormFonts(const Document& doc);

}  // namespace sw::pdf
