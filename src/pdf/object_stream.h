// Objects stored inside object streams (ISO 32000 7.5.7).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

struct ObjectStream {
  uint32_t num = 0;
  std::string data;  // decoded
  std::vector<std::pair<uint32_t, size_t>> members;  // object number, offset in `data`
};

// Decodes the object stream `num` of doc.objects and reads its header of /N
// number and offset pairs, whose offsets must increase. /N, /First and the
// /Extends chain are held to the limits; a missing, damaged or oversized
// object stream fails. An error of its data names the object and, where
// known, its `offset` in the file.
Result<ObjectStream> openObjectStream(const Document& doc, uint32_t num,
                                      std::optional<size_t> offset);

// The same for `stream`, the object stream `ref` that need not be the one
// doc.objects holds (an older one a rebuild found earlier in the file).
Result<ObjectStream> openObjectStream(const Document& doc, Ref ref, std::optional<size_t> offset,
                                      const Stream& stream);

// The member at `index` (below members.size()), parsed from its own bytes:
// those up to the next member's offset.
Result<Object> parseMember(const Document& doc, const ObjectStream& stream, size_t index);

}  // namespace sw::pdf
