// A PDF read, checked and optimised from bytes in memory, as the rewrite does
// before its stamp step.
#pragma once

#include <memory>
#include <string>

#include "pdf/check.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"

namespace bench {

inline sw::Result<sw::pdf::Document> loadPdf(const std::shared_ptr<const std::string>& bytes) {
  auto doc = sw::pdf::readDocument(bytes);
  if (!doc) return doc;
  if (sw::Error e = sw::pdf::checkAndRepair(*doc)) return e;
  if (sw::Error e = sw::pdf::optimiseDocument(*doc)) return e;
  return doc;
}

}  // namespace bench
