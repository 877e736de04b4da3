#include "pdf/found_sections.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "pdf/file_image.h"
#include "pdf/lexer.h"

namespace sw::pdf {
namespace {

struct Found {
  size_t at = 0;
  XrefSection section;
  std::optional<size_t> prev;  // the found section its /Prev names
  size_t reach = 0;
};

// The sections that can be read, in file order, the newest kept within the limits.
std::vector<Found> readSections(const Document& doc, const ScanResult& scan, size_t header) {
  const std::vector<size_t>& all = scan.xrefSections;
  const size_t heeded = std::min(all.size(), static_cast<size_t>(std::max(doc.limits.maxChainLength, 0)));
  std::vector<Found> found;
  uint64_t total = 0;
  for (size_t k = all.size(); k > all.size() - heeded; --k) {
    auto s = readSectionAt(doc, header, all[k - 1]);
    if (!s) continue;
    total += s->entries.size();
    if (total > doc.limits.maxXrefEntries) break;
    found.push_back({all[k - 1], std::move(*s), std::nullopt, 0});
  }
  std::reverse(found.begin(), found.end());
  return found;
}

// Where a section's /Prev leads: the found section at that offset, white
// space before it allowed.
std::optional<size_t> prevOf(const std::vector<Found>& found, const Document& doc, size_t header,
                             size_t self) {
  const std::string_view src = doc.image->loaded();  // all of it: the file is being rebuilt
  const Object* prev = found[self].section.trailer.get("Prev");
  const int64_t* offset = prev ? prev->as<int64_t>() : nullptr;
  if (!offset || *offset < 0 || static_cast<uint64_t>(*offset) >= src.size() - header) return std::nullopt;
  Lexer lex{src, header + static_cast<size_t>(*offset)};
  lex.skipWhitespace();
  auto it = std::lower_bound(found.begin(), found.end(), lex.pos,
                             [](const Found& f, size_t pos) { return f.at < pos; });
  if (it == found.end() || it->at != lex.pos || it - found.begin() == static_cast<ptrdiff_t>(self))
    return std::nullopt;
  return static_cast<size_t>(it - found.begin());
}

// Calls `visit` on the sections of the chain from `head`, newest first,
// each once.
template <class Visit>
void walkChain(const std::vector<Found>& found, size_t head, std::vector<bool>& seen, Visit visit) {
  for (std::optional<size_t> k = head; k && !seen[*k]; k = found[*k].prev) {
    seen[*k] = true;
    visit(found[*k]);
  }
}

}  // namespace

FoundSections readFoundSections(const Document& doc, const ScanResult& scan, size_t header) {
  std::vector<Found> found = readSections(doc, scan, header);
  std::vector<bool> named(found.size());
  for (size_t k = 0; k < found.size(); ++k) {
    found[k].prev = prevOf(found, doc, header, k);
    if (found[k].prev) named[*found[k].prev] = true;
  }
  for (size_t k = 0; k < found.size(); ++k) {
    std::vector<bool> seen(found.size());
    walkChain(found, k, seen, [&](const Found& f) { found[k].reach = std::max(found[k].reach, f.at); });
  }
  // Heads of chains first, newest first; then what a loop of /Prev left over.
  std::vector<size_t> order;
  for (size_t k = 0; k < found.size(); ++k)
    if (!named[k]) order.push_back(k);
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return found[a].reach > found[b].reach; });
  for (size_t k = found.size(); k > 0; --k)
    if (named[k - 1]) order.push_back(k - 1);

  FoundSections out;
  std::vector<bool> seen(found.size());
  // The trailer follows the sections only when the newest chain reaches the
  // last section in the file; a last table that cannot be read leaves the
  // trailer to the dictionaries in file order.
  const bool lastReached = !order.empty() && found[order.front()].reach == scan.xrefSections.back();
  for (size_t head : order) {
    const bool newest = lastReached && head == order.front();
    walkChain(found, head, seen, [&](const Found& f) {
      for (const XrefEntry& e : f.section.entries)
        if (e.num != 0) out.listings.try_emplace(e.num, Listing{e, f.reach});
      if (!newest) return;
      for (const char* key : kTrailerKeys)
        if (!out.trailer.get(key))
          if (const Object* v = f.section.trailer.get(key)) out.trailer.set(key, *v);
    });
  }
  if (!out.trailer.get("Root")) out.trailer = Dict();
  return out;
}

}  // namespace sw::pdf
