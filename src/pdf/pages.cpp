/*
 * Flattens the page tree into a list of page references and looks up attributes that a page takes
 * from its ancestors. Both walks hold references and fetch each node from the document as they
 * reach it, and both stop at limits.maxDepth. The downward walk fails on the first bad node, while
 * the upward one then gives nullptr.
 */
#include "pdf/pages.h"

#include <unordered_set>
#include <utility>

namespace sw::pdf {

bool isPageTreeNode(const Dict& d) {
  // A /Type name decides alone, so /Type /Page with a /Kids entry is still a leaf; any other /Type
  // value falls through to /Kids.
  if (const Object* type = d.get("Type"); type && type->is<Name>()) return type->isName("Pages");
  return d.get("Kids") != nullptr;
}

Result<std::vector<Ref>> pageList(const Document& doc) {
  const Dict* catalog = doc.catalog();
  if (!catalog) return Error::damaged("pdf: the document has no catalog");
  const Object* root = catalog->get("Pages");
  if (!root || !root->is<Ref>())
    return Error::damaged("pdf: the catalog has no page tree reference");

  std::vector<Ref> pages;
  std::unordered_set<uint32_t> seen;
  std::vector<std::pair<Ref, int>> stack{{*root->as<Ref>(), 0}};
  while (!stack.empty()) {
    auto [ref, depth] = stack.back();
    stack.pop_back();
    if (depth > doc.limits.maxDepth) {
      return Error::limit("pdf: page tree deeper than " + std::to_string(doc.limits.maxDepth) +
                          " levels");
    }
    // Compares object numbers only, so a page listed twice fails here just as a cycle does.
    if (!seen.insert(ref.num).second) {
      return Error::damaged("pdf: page tree object " + refText(ref) + " is reached twice");
    }
    const Object* obj = doc.find(ref);
    const Dict* d = obj ? obj->as<Dict>() : nullptr;
    if (!d) return Error::damaged("pdf: page tree object " + refText(ref) + " is not a dictionary");
    if (!isPageTreeNode(*d)) {
      pages.push_back(ref);
      continue;
    }
    const Object* kidsEntry = d->get("Kids");
    const Array* kids = kidsEntry ? doc.resolve(*kidsEntry).as<Array>() : nullptr;
    if (!kids) return Error::damaged("pdf: page tree node " + refText(ref) + " has no /Kids array");
    // Pushed last to first, because the stack pops the newest entry: kids 4, 7, 9 are then visited
    // as 4, 7, 9.
    for (auto it = kids->rbegin(); it != kids->rend(); ++it) {
      const Ref* kid = it->as<Ref>();
      if (!kid) {
        return Error::damaged("pdf: page tree node " + refText(ref) +
                              " has a /Kids entry that is not a reference");
      }
      stack.emplace_back(*kid, depth + 1);
    }
  }
  return pages;
}

const Object* inheritedAttribute(const Document& doc, Ref page, std::string_view key, Ref* where) {
  Ref cur = page;
  // A /Parent cycle needs no set of visited nodes, as this bound ends it.
  for (int depth = 0; depth <= doc.limits.maxDepth; ++depth) {
    const Object* obj = doc.find(cur);
    const Dict* d = obj ? obj->dict() : nullptr;
    if (!d) return nullptr;
    if (const Object* value = d->get(key)) {
      if (where) *where = cur;
      return value;
    }
    const Object* parent = d->get("Parent");
    if (!parent || !parent->is<Ref>()) return nullptr;
    cur = *parent->as<Ref>();
  }
  return nullptr;
}

}  // namespace sw::pdf
