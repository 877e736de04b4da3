// The page tree: pages in document order and their inherited attributes.
#pragma once

#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

// True for an intermediate node of the page tree: /Type /Pages, or no /Type
// name and a /Kids entry (a leaf is a page).
bool isPageTreeNode(const Dict& d);

// References of the page objects in document order, walking /Kids from the
// catalog's /Pages. Fails on a cycle, a depth beyond the limit, or a node that
// is not a dictionary with a /Kids array.
Result<std::vector<Ref>> pageList(const Document& doc);

// The value of an inheritable attribute (/MediaBox, /CropBox, /Rotate,
// /Resources) nearest to the page on its /Parent path, as stored there (it
// may be a reference); nullptr when no node has it. `where` receives the
// reference of the node that holds it.
const Object* inheritedAttribute(const Document& doc, Ref page, std::string_view key,
                                 Ref* where = nullptr);

}  // namespace sw::pdf
