// The names a page's content uses for the stamp's graphics state and form,
// entered in the resources the page has or inherits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdfstamp {

// Where the page's resources live: `dict` is changed in place; `holder` is
// the page tree node whose own entries hold it directly (nullptr when it is
// an indirect object).
struct Resources {
  pdf::Dict* dict = nullptr;
  pdf::Dict* holder = nullptr;
};

// The resources the page inherits. An indirect dictionary becomes the page's
// own /Resources reference. A direct one on an ancestor is changed there and
// stays inherited: copying it into every page would copy every earlier page's
// names too, growing the document with the square of its page count.
Resources pageResources(pdf::Document& doc, pdf::Ref pageRef, pdf::Dict& page);

// The name under which the subdictionary `category` of the resources refers
// to `target`. One of `given` (the names `target` got on earlier pages) when
// the subdictionary holds it already, as it does for pages that share their
// resources; else `target` is entered under the first free name with `prefix`
// (prefix0, prefix1, ...), which joins `given`. Pages sharing one dictionary
// thus share one entry, and neither the dictionary nor the time spent naming
// grows with their number. The memory limit's error where the entry passes it.
Result<std::string> addResource(pdf::Document& doc, const Resources& res, const char* category,
                        std::string_view prefix, pdf::Ref target,
                        std::vector<std::string>& given);

}  // namespace sw::pdfstamp
