// The form XObject that draws the stamp, shared by the pages whose stamp is
// the same.
#pragma once

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_layout.h"
#include "pdfstamp/stamp_run.h"

namespace sw::pdfstamp {

// The form for `layout`: a new one for a page-dependent text, else the one
// made earlier for a box of the same size, or a new one kept in `stampRun.forms`.
// The memory limit's error where a new one passes it.
Result<pdf::Ref> formFor(pdf::Document& doc, const StampLayout& layout, StampRun& stampRun);

}  // namespace sw::pdfstamp
