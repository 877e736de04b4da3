// What the cross-reference sections that a rebuild found still say, each
// object's newest listing. Sections are ordered by the /Prev chains that link
// them, not by their place in the file: a linearized file's first-page
// section stands at the front yet is newer than the main section at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "pdf/document.h"
#include "pdf/repair.h"
#include "pdf/xref.h"

namespace sw::pdf {

struct Listing {
  XrefEntry entry;
  // The end of the listing's revision in the file: its section, or the
  // furthest section its /Prev chain leads to (a linearized file's main
  // section). What is defined after it is newer than the listing.
  size_t reach = 0;
};

struct FoundSections {
  std::unordered_map<uint32_t, Listing> listings;  // object number -> its newest listing; 0 left out
  // The newest chain's trailer keys, when that chain reaches the last section
  // in the file and names a /Root; empty otherwise.
  Dict trailer;
};

// Heeds the last sections found, as many as a /Prev chain may hold, within
// the entry limit; a section that cannot be read is passed over. Chains are
// taken newest first by their reach, each newest first along its /Prev.
FoundSections readFoundSections(const Document& doc, const ScanResult& scan, size_t header);

}  // namespace sw::pdf
