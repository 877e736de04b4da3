#include "pdfstamp/page_resources.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>
#include <vector>

#include "pdf/pages.h"

namespace sw::pdfstamp {
namespace {

using pdf::Dict;
using pdf::Object;

// The first of prefix0, prefix1, ... that `names` does not hold yet. One pass
// over the keys with the prefix, which sort together.
std::string firstFreeName(const Dict& names, std::string_view prefix) {
  const auto& entries = names.entries();
  auto it = std::lower_bound(entries.begin(), entries.end(), prefix,
                             [](const Dict::Entry& e, std::string_view k) { return e.first < k; });
  std::vector<size_t> taken;
  for (; it != entries.end() && it->first.starts_with(prefix); ++it) {
    std::string_view digits = std::string_view(it->first).substr(prefix.size());
    size_t n = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    bool canonical = ec == std::errc() && end == digits.data() + digits.size() &&
                     (digits[0] != '0' || digits.size() == 1);
    if (canonical) taken.push_back(n);
  }
  std::vector<bool> used(taken.size() + 1);
  for (size_t n : taken) {
    if (n < used.size()) used[n] = true;
  }
  size_t free = 0;
  while (used[free]) ++free;
  return std::string(prefix) + std::to_string(free);
}

}  // namespace

Resources pageResources(pdf::Document& doc, pdf::Ref pageRef, Dict& page) {
  pdf::Ref where;
  if (const Object* found = pdf::inheritedAttribute(doc, pageRef, "Resources", &where)) {
    if (const pdf::Ref* r = found->as<pdf::Ref>()) {
      Object target = *r;
      if (Object* o = doc.resolveMut(target); o && o->is<Dict>()) {
        page.set("Resources", target);
        return {o->as<Dict>(), nullptr};
      }
    } else if (found->is<Dict>()) {
      Object* node = doc.find(where);
      Dict* holder = node ? node->as<Dict>() : nullptr;
      Object* own = holder ? holder->get("Resources") : nullptr;
      if (own && own->is<Dict>()) return {own->as<Dict>(), holder};
    }
  }
  page.set("Resources", Dict{});
  return {page.get("Resources")->as<Dict>(), &page};
}

Result<std::string> addResource(pdf::Document& doc, const Resources& res, const char* category,
                        std::string_view prefix, pdf::Ref target,
                        std::vector<std::string>& given) {
  Object* sub = res.dict->get(category);
  Object* resolved = sub ? doc.resolveMut(*sub) : nullptr;
  Dict* names = resolved ? resolved->as<Dict>() : nullptr;
  // What an indirect dictionary gains counts against the document's memory
  // here: it is not part of the page, whose own growth stampPage counts. (A
  // direct one on an ancestor gains an entry per form at most.)
  const uint64_t entryBytes = res.holder ? 0 : pdf::kEntryBytes;
  // A subdictionary that is the node holding the resources cannot be changed
  // without moving the resources under our feet; it is no resource list anyway.
  if (!names || (res.holder && names == res.holder)) {
    if (Error e = doc.charge(entryBytes)) return e;
    res.dict->set(category, Dict{});
    names = res.dict->get(category)->as<Dict>();
  }
  for (const std::string& name : given) {
    if (const Object* held = names->get(name); held && *held == Object(target)) return name;
  }
  std::string name = firstFreeName(*names, prefix);
  if (Error e = doc.charge(entryBytes)) return e;
  names->set(name, target);
  if (std::find(given.begin(), given.end(), name) == given.end()) given.push_back(name);
  return name;
}

}  // namespace sw::pdfstamp
