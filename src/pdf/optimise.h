// Merging duplicate fonts and images and dropping /PieceInfo before writing.
#pragma once

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

Error optimiseDocument(Document& doc);

}  // namespace sw::pdf
