#include "pdfstamp/stamp_document.h"

namespace sw::pdfstamp {

Error stampDocument(pdf::Document&, const StampSpec&) { return Error::fail("pdf: page stamping is not supported yet"); }

}  // namespace sw::pdfstamp
