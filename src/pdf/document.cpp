/*
 * Keeps the objects in a map ordered by number, follows references through it and counts the
 * memory the objects are estimated to take. Lookups end in find(), which wants number and
 * generation to match; resolve() and resolveMut() repeat it along a chain, and catalog() starts it
 * from /Root. add() and store() measure with bytesOf() and count through charge(), while growth in
 * place counts only once it is passed to charge().
 */
#include "pdf/document.h"

#include <algorithm>

namespace sw::pdf {
namespace {

// resolve() returns a reference, so its null must outlive the call.
const Object kNull;

// What an object of the table costs besides its own bytes: the table's node
// and the writer's record of it.
constexpr uint64_t kIndirectBytes = 256;

// A heap block of `n` bytes as an allocator hands it out: a header, rounded
// to 16 bytes, 32 at least.
uint64_t block(uint64_t n) { return n == 0 ? 0 : std::max<uint64_t>(32, (n + 8 + 15) / 16 * 16); }

// Text longer than fits in its own slot lives on the heap.
uint64_t textBytes(const std::string& s) { return s.capacity() > 15 ? block(s.capacity() + 1) : 0; }

// The bytes `o` holds beyond its slot.
uint64_t heapBytes(const Object& o) {
  if (const Name* n = o.as<Name>()) return textBytes(n->value);
  if (const String* t = o.as<String>()) return textBytes(t->bytes);
  if (const Array* a = o.as<Array>()) {
    // Capacity, not size, since unused room is allocated too: room for 3 elements is block(192),
    // or 208 bytes. The elements' slots lie in that block, so the loop adds only what they hold
    // beyond them.
    uint64_t sum = block(a->capacity() * kSlotBytes);
    for (const Object& e : *a) sum += heapBytes(e);
    return sum;
  }
  const Dict* d = o.dict();
  if (!d) return 0;
  uint64_t sum = block(d->entries().capacity() * kEntryBytes);
  for (const auto& [key, value] : d->entries()) sum += textBytes(key) + heapBytes(value);
  if (const Stream* s = o.as<Stream>(); s && s->owner)
    sum += block(48) + block(s->owner->capacity() + 1);  // the shared text and its count
  return sum;
}

}  // namespace

const Object& Document::resolve(const Object& o) const {
  const Object* cur = &o;
  // The bound ends a circular chain. With maxDepth 2, an object two references away is found and
  // one three away gives null.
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

Result<Ref> Document::add(Object o) {
  const uint32_t highest = objects.empty() ? 0 : objects.rbegin()->first;
  if (highest == UINT32_MAX)  // the next would wrap to 0
    return Error::limit("pdf: no object number left for a new object");
  const uint32_t num = highest + 1;
  // Charged before the insert: a refused object never enters the table, though its bytes stay
  // counted.
  if (Error e = charge(bytesOf(o) + kIndirectBytes)) return e;
  objects[num] = IndirectObject{0, std::move(o)};
  return Ref{num, 0};
}

// Creates the entry, with generation 0, if `num` is absent; objectBytes is left as it is.
void Document::replace(uint32_t num, Object o) { objects[num].obj = std::move(o); }

Error Document::store(uint32_t num, IndirectObject o) {
  const uint64_t bytes = bytesOf(o.obj) + kIndirectBytes;
  auto [it, fresh] = objects.try_emplace(num);
  // Measured before the old object is overwritten. It may have grown uncharged, so the subtraction
  // is clamped to keep the unsigned count from wrapping.
  if (!fresh) objectBytes -= std::min(objectBytes, bytesOf(it->second.obj) + kIndirectBytes);
  it->second = std::move(o);
  // Unlike in add(), the object is already in the table when this fails.
  return charge(bytes);
}

void Document::clearObjects() {
  objects.clear();
  objectBytes = 0;
}

uint64_t Document::bytesOf(const Object& o) const { return kSlotBytes + heapBytes(o); }

Error Document::charge(uint64_t bytes) {
  objectBytes += bytes;
  if (objectBytes <= limits.maxObjectBytes) return {};
  return Error::limit("pdf: the document's objects take more than the " +
                      std::to_string(limits.maxObjectBytes) + " bytes of memory allowed for them");
}

uint64_t Document::growthSince(uint64_t before, const Object& o) const {
  const uint64_t after = bytesOf(o);
  return after > before ? after - before : 0;
}

Dict* Document::catalog() {
  Object* root = trailer.get("Root");
  Object* cat = root ? resolveMut(*root) : nullptr;
  return cat ? cat->dict() : nullptr;
}

const Dict* Document::catalog() const { return const_cast<Document*>(this)->catalog(); }

uint64_t decodeBudget(const Document& doc) {
  const uint64_t size = doc.source ? doc.source->size : 0;
  const uint64_t perByte = doc.limits.decodedBudgetPerFileByte;
  // Saturates, as a wrapped product could shrink the budget. Without a source, or with a zero
  // rate, the floor alone applies.
  const uint64_t scaled = perByte != 0 && size > UINT64_MAX / perByte ? UINT64_MAX : size * perByte;
  return std::max(doc.limits.decodedBudgetFloor, scaled);
}

}  // namespace sw::pdf
