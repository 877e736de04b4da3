// Rebuilding the object table of a file whose cross-reference data cannot be
// used, by scanning the whole file for "N G obj" headers and trailers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

// An object stream found by the scan; older ones stay, since objects that no
// later revision changed are still read from them.
struct FoundObjectStream {
  uint32_t num = 0;
  uint16_t gen = 0;
  size_t offset = 0;
  Stream stream;  // as in the file (still enciphered in an encrypted one)
};

struct ScanResult {
  Dict trailer;          // /Root, /Info, /ID, /Encrypt of all trailers, later ones winning
  bool classic = false;  // the last trailer found was a classic "trailer" dictionary
  std::map<uint32_t, size_t> positions;  // object number -> offset of its newest definition
  std::vector<FoundObjectStream> objectStreams;  // in file order
  // Where the cross-reference sections lie ("xref" of a table, the object
  // header of a stream), in file order.
  std::vector<size_t> xrefSections;
};

// Fills doc.objects with the newest definition of every object found from
// `header` on; later definitions replace earlier ones, as incremental updates
// do. Headers inside an object already read (stream data) are skipped. Fails
// when the newest definition of an object cannot be read.
Result<ScanResult> scanObjects(Document& doc, size_t header);

}  // namespace sw::pdf
