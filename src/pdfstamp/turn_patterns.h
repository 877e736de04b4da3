// Turning the patterns a page paints with when its rotation is folded into
// its content: a pattern's space is the page's default space, which the fold
// turns, not the content's, so the content's turn alone would turn hatching
// and gradients the wrong way.
#pragma once

#include <cstdint>
#include <map>
#include <utility>

#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/turn_annotations.h"

namespace sw::pdfstamp {

// (pattern number, turn) -> the turned copy, so that pages turned alike
// share one copy and the original stays for pages not turned.
using TurnedPatterns = std::map<std::pair<uint32_t, Matrix>, pdf::Ref>;

// Gives the page `pageRef`, whose content `turn` moved upright, resources of
// its own (a shallow copy of those it has or inherits) whose /Pattern entries
// are copies with `turn` after their /Matrix. Does nothing for a page
// without patterns. The memory limit's error where the copies pass it.
Error turnPatterns(pdf::Document& doc, pdf::Ref pageRef, pdf::Dict& page, const Matrix& turn,
                   TurnedPatterns& turned);

}  // namespace sw::pdfstamp
