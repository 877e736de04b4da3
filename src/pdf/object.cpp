/*
 * Looks up, edits and compares dictionaries, streams and objects. Every key lookup here goes
 * through one binary search, so an insertion must land where that search will look for it. Code
 * that changes keys through the mutable entries() has to keep that order, or get misses keys that
 * are present.
 */
#include "pdf/object.h"

#include <algorithm>

namespace sw::pdf {
namespace {

auto lowerBound(const std::vector<Dict::Entry>& e, std::string_view key) {
  return std::lower_bound(e.begin(), e.end(), key,
                          [](const Dict::Entry& a, std::string_view k) { return a.first < k; });
}

}  // namespace

const Object* Dict::get(std::string_view key) const {
  auto it = lowerBound(entries_, key);
  return (it != entries_.end() && it->first == key) ? &it->second : nullptr;
}

Object* Dict::get(std::string_view key) {
  // as_const picks the const overload; without it this would call itself without end.
  return const_cast<Object*>(std::as_const(*this).get(key));
}

void Dict::set(std::string key, Object value) {
  auto it = lowerBound(entries_, key);
  if (it != entries_.end() && it->first == key) {
    entries_[static_cast<size_t>(it - entries_.begin())].second = std::move(value);
    return;
  }
  // The search position keeps the order: B set into A, C goes in at index 1. Pointers that get
  // returned earlier may dangle afterwards.
  entries_.emplace(entries_.begin() + (it - entries_.begin()), std::move(key), std::move(value));
}

bool Dict::erase(std::string_view key) {
  auto it = lowerBound(entries_, key);
  if (it == entries_.end() || it->first != key) return false;
  entries_.erase(entries_.begin() + (it - entries_.begin()));
  return true;
}

bool operator==(const Dict& a, const Dict& b) { return a.entries_ == b.entries_; }

void Stream::setData(std::string bytes) {
  auto owned = std::make_shared<const std::string>(std::move(bytes));
  // The view must be taken before the next line empties `owned`; copies of the stream share the
  // buffer, so their views stay valid.
  data = *owned;
  owner = std::move(owned);
  input.reset();
}

bool operator==(const Stream& a, const Stream& b) { return a.dict == b.dict && a.data == b.data && a.input == b.input;
}

double Object::number() const {
  if (auto i = as<int64_t>()) return static_cast<double>(*i);
  if (auto d = as<double>()) return *d;
  return 0;
}

bool Object::isName(std::string_view n) const {
  auto p = as<Name>();
  return p && p->value == n;
}

bool Dict::hasType(std::string_view type) const {
  const Object* t = get("Type");
  return t && t->isName(type);
}

const Dict* Object::dict() const {
  if (auto d = as<Dict>()) return d;
  if (auto s = as<Stream>()) return &s->dict;
  return nullptr;
}

Dict* Object::dict() { return const_cast<Dict*>(std::as_const(*this).dict()); }

}  // namespace sw::pdf
