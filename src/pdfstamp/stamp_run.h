// What one stampDocument call keeps from page to page, and the batches of
// edited content it encodes on every core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/embed_font.h"
#include "pdfstamp/turn_annotations.h"
#include "pdfstamp/turn_patterns.h"

namespace sw::pdfstamp {

struct StampRun {
  pdf::Ref layer;  // the optional content group of every form
  pdf::Ref state;  // the graphics state with the stamp's opacity
  pdf::Ref font;   // /F1 in every form: Helvetica, or the stamp's own font
  GlyphTexts glyphs;  // with the stamp's own font: the glyphs drawn so far

  // Content streams that more than one page (or one page twice) draws, by
  // object number. They are left as they are: each page wraps them in streams
  // of its own, since its turn and its stamp are its own.
  std::unordered_set<uint32_t> shared;

  std::map<std::pair<double, double>, pdf::Ref> forms;  // by box width and height
  // The resource names given so far to the graphics state and to each form,
  // by object number.
  std::map<uint32_t, std::vector<std::string>> resourceNames;
  TurnedAnnotations annotations;  // of pages whose rotation was folded
  TurnedPatterns patterns;        // the same pages' patterns

  // Edited content waiting to be encoded through its stream's filters. The
  // encoding is most of a page's cost and needs nothing from other pages, so
  // it is done in batches on every core.
  struct Encoding {
    int page;
    pdf::Stream* stream;  // in the document's object table, whose entries stay put
    std::string data;
  };
  std::vector<Encoding> pending;
  size_t pendingBytes = 0;
};

// The content streams that more than one of `pages` draws, or one page twice.
std::unordered_set<uint32_t> sharedContents(const pdf::Document& doc,
                                            const std::vector<pdf::Ref>& pages);

// Encodes the waiting content into its streams, which are all that changes in
// the document meanwhile, and counts their new data against the document's
// memory; the error of the first page whose content cannot be encoded.
Error encodePending(pdf::Document& doc, StampRun& run);

// The damage `what` of page `number` (1-based), as the stamping reports it.
Error pageError(int number, std::string_view what);

}  // namespace sw::pdfstamp
