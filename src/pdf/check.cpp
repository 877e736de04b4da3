/*
 * Checks the structure of a loaded PDF document and repairs it in place. checkAndRepair goes
 * through the page tree, the information dictionary, the identifier and the outlines in that
 * order, stopping at the first error. Page tree damage beyond repair refuses the document, while
 * an unusable information dictionary or outline root is dropped with an entry in doc.notes. Both
 * tree repairs remember visited object numbers, so shared or looping links cannot make them run
 * forever. checkFormFonts stands apart: it changes nothing and is not part of that sequence.
 */
#include "pdf/check.h"

#include <unordered_set>

#include "pdf/pages.h"

namespace sw::pdf {
namespace {

constexpr const char* kInheritable[] = {"MediaBox", "CropBox", "Rotate", "Resources"};

Error tooDeep(const Document& doc, std::string_view what) {
  return Error::limit("pdf: " + std::string(what) + " deeper than " +
                      std::to_string(doc.limits.maxDepth) + " levels");
}

// Walks the page tree from its root, refusing what cannot be a page tree and
// repairing what the walk itself shows: direct nodes become indirect objects,
// /Parent and /Count follow the walk, a page listed twice becomes two pages,
// and an inheritable attribute that resolves to null is dropped (ISO 32000
// 7.3.9: such an entry is absent).
class PageTreeRepair {
 public:
  explicit PageTreeRepair(Document& doc) : doc_(doc) {}

  // Returns the number of pages below `ref`, counting a page as 1, and rewrites /Parent on the way
  // down and /Count on the way up. A node holding two pages and a node of three pages returns 5.
  // `parent` is null for the root alone, which must not have a /Parent.
  Result<int64_t> node(Ref ref, const Ref* parent, int depth) {
    if (depth > doc_.limits.maxDepth) return tooDeep(doc_, "page tree");
    // Marked before its kids are visited, so a kid that points back to an ancestor is found here
    // already and refused instead of followed.
    seen_.insert(ref.num);
    Object* obj = doc_.find(ref);
    Dict* d = obj ? obj->as<Dict>() : nullptr;
    if (!d)
      return Error::damaged("pdf: page tree object " + refText(ref) +
                            " is missing or not a dictionary");
    if (parent) {
      d->set("Parent", *parent);
    } else {
      d->erase("Parent");
    }
    for (const char* key : kInheritable) {
      if (const Object* v = d->get(key); v && doc_.resolve(*v).isNull()) d->erase(key);
    }
    bool isNode = isPageTreeNode(*d);
    if (!d->get("Type")) d->set("Type", makeName(isNode ? "Pages" : "Page"));
    if (!isNode) return 1;

    Object* kidsEntry = d->get("Kids");
    // Resolved for writing, so replaced kids land in the real array even when /Kids is a reference
    // to it.
    Object* kidsObj = kidsEntry ? doc_.resolveMut(*kidsEntry) : nullptr;
    Array* kids = kidsObj ? kidsObj->as<Array>() : nullptr;
    if (!kids) return Error::damaged("pdf: page tree node " + refText(ref) + " has no /Kids array");
    int64_t count = 0;
    // `d`, `kids` and `kid` stay in use across doc_.add and the recursion, so this loop depends on
    // adding an object leaving the existing ones in place.
    for (size_t i = 0; i < kids->size(); ++i) {
      Object& kid = (*kids)[i];
      if (kid.is<Dict>()) {  // kids must be indirect
        auto made = doc_.add(std::move(kid));
        if (!made) return made.error();
        kid = *made;
      }
      const Ref* kidRef = kid.as<Ref>();
      if (!kidRef) {
        return Error::damaged("pdf: page tree node " + refText(ref) +
                              " has a /Kids entry that is not a page");
      }
      // A second visit is repairable only for a page. An intermediate node reached twice means a
      // loop or a shared subtree, and is refused. The copied page still carries the /Parent of its
      // first place until the node() call below overwrites it.
      if (seen_.contains(kidRef->num)) {
        const Object* again = doc_.find(*kidRef);
        if (!again || !again->is<Dict>() || isPageTreeNode(*again->as<Dict>())) {
          return Error::damaged("pdf: page tree object " + refText(*kidRef) + " is reached twice");
        }
        auto copy = doc_.add(*again);  // one page object listed twice: each place gets its own
        if (!copy) return copy.error();
        kid = *copy;
        doc_.notes.push_back("page object " + refText(*kidRef) + " listed twice; copied");
      }
      Result<int64_t> below = node(*kid.as<Ref>(), &ref, depth + 1);
      if (!below) return below;
      count += *below;
    }
    if (const Object* c = d->get("Count"); !c || *c != Object(count)) d->set("Count", count);
    return count;
  }

 private:
  Document& doc_;
  std::unordered_set<uint32_t> seen_;
};

// Tests the form only: four entries, each a number directly or through a reference. [0 0 612 792]
// passes, an array of three does not.
bool isRectangle(const Document& doc, const Object& o) {
  const Array* a = doc.resolve(o).as<Array>();
  if (!a || a->size() != 4) return false;
  for (const Object& e : *a) {
    if (!doc.resolve(e).isNumber()) return false;
  }
  return true;
}

// What the page stamper relies on: the inherited attributes of the right
// kind, /MediaBox present (ISO 32000 7.7.3.3), /Contents a stream or an array.
Error checkPage(Document& doc, Ref ref, size_t number) {
  auto fail = [&](std::string_view what) {
    return Error::damaged("pdf: page " + std::to_string(number) + " (object " + refText(ref) +
                          "): " + std::string(what));
  };
  // /MediaBox is the one attribute that must exist, on the page or inherited. The three after it
  // may be absent and are refused only when present with the wrong type.
  const Object* media = inheritedAttribute(doc, ref, "MediaBox");
  if (!media || !isRectangle(doc, *media)) return fail("/MediaBox is missing or not a rectangle");
  if (const Object* crop = inheritedAttribute(doc, ref, "CropBox"); crop && !isRectangle(doc, *crop)) {
    return fail("/CropBox is not a rectangle");
  }
  if (const Object* rotate = inheritedAttribute(doc, ref, "Rotate");
      rotate && !doc.resolve(*rotate).is<int64_t>()) {
    return fail("/Rotate is not an integer");
  }
  if (const Object* res = inheritedAttribute(doc, ref, "Resources");
      res && !doc.resolve(*res).is<Dict>()) {
    return fail("/Resources is not a dictionary");
  }
  // The lookup needs no test because PageTreeRepair has already refused every leaf that is missing
  // or not a dictionary.
  Dict& page = *doc.find(ref)->as<Dict>();
  if (const Object* contents = page.get("Contents")) {
    const Object& c = doc.resolve(*contents);
    // A null /Contents counts as absent, so the entry goes and the page is simply empty.
    // `contents` and `c` must not be used after the erase.
    if (c.isNull()) {
      page.erase("Contents");
    } else if (!c.is<Stream>() && !c.is<Array>()) {
      return fail("/Contents is neither a stream nor an array");
    }
  }
  return {};
}

// Needs a document with a catalog, which checkAndRepair tests first. The tree is repaired before
// pageList reads it, and pages are checked last, on the finished tree.
Error checkPageTree(Document& doc) {
  Dict* catalog = doc.catalog();
  Object* pages = catalog->get("Pages");
  if (!pages) return Error::damaged("pdf: the catalog has no /Pages entry");
  // Kids name their parent by reference, so a root written directly in the catalog first needs an
  // object number of its own.
  if (pages->is<Dict>()) {  // the root must be indirect
    auto made = doc.add(std::move(*pages));
    if (!made) return made.error();
    *pages = *made;
  }
  if (!pages->is<Ref>()) return Error::damaged("pdf: the catalog's /Pages is not a page tree");
  Ref root = *pages->as<Ref>();
  const Object* rootObj = doc.find(root);
  // A single page as root is refused here; node() alone would accept it as a leaf and return 1.
  if (!rootObj || !rootObj->is<Dict>() || !isPageTreeNode(*rootObj->as<Dict>())) {
    return Error::damaged("pdf: the catalog's /Pages is not a page tree node");
  }
  PageTreeRepair repair(doc);
  if (Result<int64_t> count = repair.node(root, nullptr, 0); !count) return count.error();

  Result<std::vector<Ref>> list = pageList(doc);
  if (!list) return list.error();
  for (size_t i = 0; i < list->size(); ++i) {
    if (Error e = checkPage(doc, (*list)[i], i + 1)) return e;
  }
  return {};
}

// An information dictionary whose standard entries have the wrong type is
// dropped; the writer makes a new one.
void checkInfo(Document& doc) {
  const Object* entry = doc.trailer.get("Info");
  if (!entry) return;
  const Dict* info = doc.resolve(*entry).as<Dict>();
  // Once false, `ok` stays false and makes the lookups below yield null, so a null `info` is never
  // dereferenced.
  bool ok = info != nullptr;
  for (const char* key : {"Title", "Author", "Subject", "Keywords", "Creator", "Producer",
                          "CreationDate", "ModDate"}) {
    const Object* v = ok ? info->get(key) : nullptr;
    if (v && !doc.resolve(*v).isNull() && !doc.resolve(*v).is<String>()) ok = false;
  }
  // /Trapped is tested apart from the others because it is a name, not a string; a boolean is
  // accepted too.
  if (const Object* v = ok ? info->get("Trapped") : nullptr) {
    const Object& t = doc.resolve(*v);
    ok = t.isNull() || t.is<Name>() || t.is<bool>();
  }
  if (!ok) {
    doc.trailer.erase("Info");
    doc.notes.push_back("dropped an information dictionary of the wrong type");
  }
}

// A one-element identifier is completed by repeating it.
void checkId(Document& doc) {
  Object* entry = doc.trailer.get("ID");
  Object* id = entry ? doc.resolveMut(*entry) : nullptr;
  Array* a = id ? id->as<Array>() : nullptr;
  // Only a single element is completed, [A] becoming [A A]. An empty, longer or non-array /ID is
  // left as it is.
  if (a && a->size() == 1) {
    a->push_back(a->front());
    doc.notes.push_back("completed a one-element /ID");
  }
}

// Outline items (ISO 32000 12.3.3) are relinked along their /First and /Next
// chains: a chain ends at a loop, an item reached before or a missing item;
// /Parent, /Prev, /Last and /Count follow what remains.
class OutlineRepair {
 public:
  explicit OutlineRepair(Document& doc) : doc_(doc) {}

  // Relinks the children of `parent`; returns how many of its descendants
  // are visible when it is open.
  int64_t children(Ref parentRef, int depth) {
    seen_.insert(parentRef.num);
    std::vector<Ref> kids;
    Dict* parent = doc_.find(parentRef)->as<Dict>();
    // At the depth limit the item is treated as having no children, so deeper levels are cut off
    // rather than the document refused, unlike in the page tree.
    const Object* link = depth < doc_.limits.maxDepth ? parent->get("First") : nullptr;
    // The whole sibling chain is collected before any child is visited, so a nested link to a
    // later sibling cannot take it away from this level. A chain A, B, A gives the kids A and B.
    while (link && link->is<Ref>()) {
      Ref r = *link->as<Ref>();
      Object* obj = seen_.contains(r.num) ? nullptr : doc_.find(r);
      Dict* item = obj ? obj->as<Dict>() : nullptr;
      if (!item) break;
      seen_.insert(r.num);
      kids.push_back(r);
      link = item->get("Next");
    }
    if (kids.empty()) {
      for (const char* key : {"First", "Last", "Count"}) parent->erase(key);
      return 0;
    }
    parent->set("First", kids.front());
    parent->set("Last", kids.back());
    int64_t visible = 0;
    for (size_t i = 0; i < kids.size(); ++i) {
      Dict& item = *doc_.find(kids[i])->as<Dict>();
      item.set("Parent", parentRef);
      if (i > 0) {
        item.set("Prev", kids[i - 1]);
      } else {
        item.erase("Prev");
      }
      if (i + 1 < kids.size()) {
        item.set("Next", kids[i + 1]);
      } else {
        item.erase("Next");
      }
      int64_t below = children(kids[i], depth + 1);
      Dict& again = *doc_.find(kids[i])->as<Dict>();
      // A positive integer /Count marks an open item, and only open items add their descendants to
      // the total. With 3 visible descendants, a /Count of 2 becomes 3 and adds 4; a /Count of -7
      // becomes -3 and adds 1. An item without /Count counts as closed and gets none.
      const Object* count = again.get("Count");
      bool open = count && count->is<int64_t>() && *count->as<int64_t>() > 0;
      if (below == 0) {
        again.erase("Count");
      } else if (count && count->isNumber() && count->number() != 0) {
        again.set("Count", open ? below : -below);
      }
      visible += 1 + (open ? below : 0);
    }
    return visible;
  }

 private:
  Document& doc_;
  std::unordered_set<uint32_t> seen_;
};

// Outlines that are not a dictionary cannot be repaired and are removed.
Error checkOutlines(Document& doc) {
  Dict* catalog = doc.catalog();
  Object* entry = catalog->get("Outlines");
  if (!entry) return {};
  if (entry->is<Dict>()) {  // items point back to it
    auto made = doc.add(std::move(*entry));
    if (!made) return made.error();
    *entry = *made;
  }
  const Ref* root = entry->as<Ref>();
  const Object* obj = root ? doc.find(*root) : nullptr;
  if (!obj || !obj->is<Dict>()) {
    catalog->erase("Outlines");
    doc.notes.push_back("removed outlines that are not a dictionary");
    return {};
  }
  Ref rootRef = *root;
  OutlineRepair repair(doc);
  int64_t visible = repair.children(rootRef, 0);
  Dict& outlines = *doc.find(rootRef)->as<Dict>();
  // The root counts as open: three top-level items, one of them open with two children, give 5.
  // Zero means that no item remained, and children() has then erased /Count already.
  if (visible > 0) outlines.set("Count", visible);
  return {};
}

}  // namespace

Error checkAndRepair(Document& doc) {
  // checkPageTree and checkOutlines use the catalog without a test, so this must come first.
  if (!doc.catalog()) return Error::damaged("pdf: the document has no catalog");
  if (Error e = checkPageTree(doc)) return e;
  checkInfo(doc);
  checkId(doc);
  return checkOutlines(doc);
}

// Follows /AcroForm, /DR and /Font, where a step that is absent or not a dictionary ends the
// search with success, as there are no default fonts to check. Only an entry inside /Font that
// does not resolve to a dictionary is an error.
Error checkFormFonts(const Document& doc) {
  const Dict* catalog = doc.catalog();
  const Object* form = catalog ? catalog->get("AcroForm") : nullptr;
  const Dict* formDict = form ? doc.resolve(*form).as<Dict>() : nullptr;
  const Object* dr = formDict ? formDict->get("DR") : nullptr;
  const Dict* drDict = dr ? doc.resolve(*dr).as<Dict>() : nullptr;
  const Object* fonts = drDict ? drDict->get("Font") : nullptr;
  const Dict* fontDict = fonts ? doc.resolve(*fonts).as<Dict>() : nullptr;
  if (!fontDict) return {};
  for (const auto& [name, value] : fontDict->entries()) {
    if (!doc.resolve(value).is<Dict>()) {
      return Error::damaged("pdf: the form's default font /" + name + " cannot be resolved");
    }
  }
  return {};
}

}  // namespace sw::pdf
