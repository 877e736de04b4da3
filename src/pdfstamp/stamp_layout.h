// The drawing of the text stamp on one page: the size its text takes there
// and the form content that draws it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

struct StampLayout {
  std::string content;  // the form XObject's content stream
  double width = 0;     // bounding box, lower-left corner at the origin
  double height = 0;
  bool pageDependent = false;
  // With a font: each glyph drawn and the text it stands for.
  std::vector<std::pair<uint32_t, std::string>> glyphs;
};

// The stamp's form content and box for page `page` (1-based) of `pageCount`
// on a viewport of `width` x `height`. The widest line spans half the width,
// in whole points, unless the box turned by the stamp's rotation would then
// leave the viewport: then the size is the largest, in hundredths, that
// fits. Never fails: where the text is too wide for the page (or nothing can
// be measured) the size and box are 0.
StampLayout layoutStamp(const StampSpec& stamp, int page, int pageCount, double width,
                        double height);

}  // namespace sw::pdfstamp
