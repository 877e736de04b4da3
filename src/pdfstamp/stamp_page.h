// Laying the stamp on one page: the rotation fold, the form, the resource
// names and the content. Used by stampDocument, which owns the run state.
#pragma once

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>

#include "error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// What one stampDocument call keeps from page to page.
struct StampRun {
  pdf::Ref layer;  // the optional content group of every form
  pdf::Ref state;  // the graphics state with the stamp's opacity
  pdf::Ref font;   // Helvetica, /F1 in every form

  // Content streams already edited, by object number, so that none is edited
  // twice. A head stream got only " q " and the turn in front; its closing
  // " Q " lives in a stream of the page that edited it.
  enum class Edit { Whole, Head };
  std::unordered_map<uint32_t, Edit> changed;

  std::map<std::pair<double, double>, pdf::Ref> forms;  // by box width and height
};

// Stamps page `number` (1-based) of `count`, whose dictionary is object `page`.
Error stampPage(pdf::Document& doc, pdf::Ref page, int number, int count, const StampSpec& stamp,
                StampRun& run);

}  // namespace sw::pdfstamp
