#include "pdf/document.h"

#include <algorithm>

namespace sw::pdf {
namespace {

const Object kNull;

}  // namespace

const Object& Document::resolve(const Object& o) const {
  const Object* cur = &o;
  for (int depth = 0; depth <= limits.maxDepth; ++depth) {
    auto r = cur->as<Ref>();
    if (!r) return *cur;
    const Object* next = find(*r);
    if (!next) return kNull;
    cur = next;
  }
  return kNull;
}

Object* Document::resolveMut(Object& o) {
  Object* cur = &o;
  for (int depth = 0; depth <= limits.maxDepth; ++depth) {
    auto r = cur->as<Ref>();
    if (!r) return cur;
    cur = find(*r);
    if (!cur) return nullptr;
  }
  return nullptr;
}

Object* Document::find(Ref r) {
  auto it = objects.find(r.num);
  if (it == objects.end() || it->second.gen != r.gen) return nullptr;
  return &it->second.obj;
}

const Object* Document::find(Ref r) const { return const_cast<Document*>(this)->find(r); }

Ref Document::add(Object o) {
  const uint32_t highest = objects.empty() ? 0 : objects.rbegin()->first;
  if (highest == UINT32_MAX) throw ObjectNumbersExhausted();  // the next would wrap to 0
  const uint32_t num = highest + 1;
  objects[num] = IndirectObject{0, std::move(o)};
  return Ref{num, 0};
}

void Document::replace(uint32_t num, Object o) { objects[num].obj = std::move(o); }

Dict* Document::catalog() {
  Object* root = trailer.get("Root");
  Object* cat = root ? resolveMut(*root) : nullptr;
  return cat ? cat->dict() : nullptr;
}

const Dict* Document::catalog() const { return const_cast<Document*>(this)->catalog(); }

uint64_t decodeBudget(const Document& doc) {
  const uint64_t size = doc.input ? doc.input->size() : 0;
  const uint64_t perByte = doc.limits.decodedBudgetPerFileByte;
  const uint64_t scaled = perByte != 0 && size > UINT64_MAX / perByte ? UINT64_MAX : size * perByte;
  return std::max(doc.limits.decodedBudgetFloor, scaled);
}

}  // namespace sw::pdf
