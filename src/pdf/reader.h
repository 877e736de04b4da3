// Reading a PDF file's objects into a Document, repairing what can be
// repaired; stream data stays in the file until a step reads it.
#pragma once

#include <memory>
#include <string>

#include "base/byte_source.h"
#include "base/error.h"
#include "pdf/document.h"
#include "pdf/limits.h"

namespace sw::pdf {

// From bytes in memory.
Result<Document> readDocument(std::shared_ptr<const std::string> bytes, const Limits& limits = {});
// From a source that stays readable, and unchanged, while the document lives:
// its streams read their data from it. A source larger than
// limits.maxFileBytes is refused.
Result<Document> readDocument(std::shared_ptr<const ByteSource> source, const Limits& limits = {});

}  // namespace sw::pdf
