// The cross-reference data of a file (ISO 32000 7.5.4, 7.5.8): classic tables
// and cross-reference streams chained by /Prev, hybrid files' /XRefStm
// (7.5.8.4), each section read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

enum class XrefKind : uint8_t { Free, InFile, InStream };

struct XrefEntry {
  uint32_t num = 0;
  XrefKind kind = XrefKind::Free;
  uint16_t gen = 0;
  uint64_t offset = 0;  // InFile: counted from the header; InStream: the object stream's number
  uint32_t index = 0;   // InStream: the object's place in its object stream
};

// Opens the refusals of unusable cross-reference data.
// fixed text: users and scripts match it
inline constexpr std::string_view kXrefFailed = "Read: xRefTable failed: ";

struct XrefTable {
  std::vector<XrefEntry> entries;  // sorted by number; the newest section's entry for each
  Dict trailer;        // /Root, /Info, /ID, /Encrypt, /Size; the newest section's win
  bool classic = false;  // the newest section is a classic table
  std::string damage;    // not empty: why the data cannot be used and the file must be scanned
};

// Reads the sections from the last "startxref" on; `header` is the offset of
// "%PDF-", which every offset in the file counts from. Fails with the
// refusals ("Read: xRefTable failed: ..." for a "startxref" offset that does
// not parse or an end of file inside a table; a limit exceeded); damage that
// a rebuild can mend comes back in `damage`.
Result<XrefTable> readXref(const Document& doc, size_t header);

// One cross-reference section that a rebuild found at `pos` (a position in
// the file: its "xref" keyword or its stream's object header): the entries in
// the order they take precedence (a hybrid table's completed by its /XRefStm,
// so a number may come twice, the first counting) and its trailer; nullopt
// when the section cannot be read.
struct XrefSection {
  std::vector<XrefEntry> entries;
  Dict trailer;
};
std::optional<XrefSection> readSectionAt(const Document& doc, size_t header, size_t pos);

}  // namespace sw::pdf
