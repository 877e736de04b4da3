// Objects stored inside object streams (ISO 32000 7.5.7).
#pragma once

#include <cstddef>
#include <cstdint>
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
// object stream fails.
Result<ObjectStream> openObjectStream(const Document& doc, uint32_t num);

// The same for `stream`, an object stream numbered `num` that need not be the
// one doc.objects holds (an older one a rebuild found earlier in the file).
Result<ObjectStream> openObjectStream(const Document& doc, uint32_t num, const Stream& stream);

// The member at `index` (below members.size()), parsed from its own bytes:
// those up to the next member's offset.
Result<Object> parseMember(const Document& doc, const ObjectStream& stream, size_t index);

}  // namespace sw::pdf
