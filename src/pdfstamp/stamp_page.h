// Laying the stamp on one page: the rotation fold, the form, the resource
// names and the content. Used by stampDocument, which owns the run state.
#pragma once

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_run.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// Stamps page `number` (1-based) of `count`, whose dictionary is object `page`.
// Its edited content may wait in `stampRun.pending` until encodePending is called.
Error stampPage(pdf::Document& doc, pdf::Ref page, int number, int count, const StampSpec& stamp,
                StampRun& stampRun);

}  // namespace sw::pdfstamp
