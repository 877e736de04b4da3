// Checking a document's structure in the relaxed mode, after reading.
#pragma once

#include "error.h"
#include "pdf/document.h"

namespace sw::pdf {

Error checkDocument(Document& doc);

}  // namespace sw::pdf
