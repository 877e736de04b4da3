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

  // Page content waiting to be wrapped in its own stream: decoding and
  // encoding again, or splicing the wrapping into its compressed data, is
  // most of a page's cost and needs nothing from other pages, so it is done
  // in batches on every core.
  struct Wrapping {
    int page;
    pdf::Dict* pageDict;  // in the document's object table, whose entries stay put
    pdf::Stream* stream;  // the page's first content stream, there too
    std::string head;
    std::string tail;  // empty where it went into a stream of its own
  };
  std::vector<Wrapping> pending;
  size_t pendingBytes = 0;  // the pending streams' stored data
};

// The content streams that more than one of `pages` draws, or one page twice.
std::unordered_set<uint32_t> sharedContents(const pdf::Document& doc,
                                            const std::vector<pdf::Ref>& pages);

// Wraps the waiting content in its streams, which are all that changes in
// the document meanwhile, counting what is decoded against the document's
// budget and the new data against its memory. A stream that cannot be
// decoded is left as it is, wrapped in streams of its own. The error of the
// first page whose content cannot be encoded, or the budget's.
Error encodePending(pdf::Document& doc, StampRun& stampRun);

// The damage `what` of page `number` (1-based), as the stamping reports it.
Error pageError(int number, std::string_view what);

}  // namespace sw::pdfstamp
