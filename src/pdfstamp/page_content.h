// The page's content with the stamp: the old content wrapped in a saved
// state and the turn of a folded page, then the operators that draw the
// stamp's form.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_run.h"
#include "pdfstamp/turn_annotations.h"

namespace sw::pdfstamp {

// Appends `m` and the "cm" operator.
void appendMatrix(std::string& out, const Matrix& m);

// The operators that draw the form named `form` at `place`, with the
// graphics state named `state`, marked as a watermark artifact.
std::string stampOperators(const Matrix& place, std::string_view state, std::string_view form);

// The page's content wrapped in " q " and the turn, closed by " Q " and the
// stamp operators: in its first stream when that is the page's own (the
// wrapping then waits in `stampRun.pending`), else in streams of its own around
// the existing ones. The memory limit's error where the new streams pass it.
Error updateContent(pdf::Document& doc, int number, pdf::Dict& page, const std::string& turn,
                    const std::string& stampOps, StampRun& stampRun);

// The page's content between new streams holding `head` and, unless it is
// empty, `tail`; the existing streams stay as they are. Errors as
// updateContent's.
Error wrapApart(pdf::Document& doc, pdf::Dict& page, std::string_view head, std::string_view tail);

}  // namespace sw::pdfstamp
