// Reading a whole PDF file into a Document, repairing what can be repaired.
#pragma once

#include <memory>
#include <string>

#include "base/error.h"
#include "pdf/document.h"
#include "pdf/limits.h"

namespace sw::pdf {

Result<Document> readDocument(std::shared_ptr<const std::string> bytes, const Limits& limits = {});

}  // namespace sw::pdf
