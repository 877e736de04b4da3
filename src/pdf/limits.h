// Every bound the PDF reader enforces on untrusted input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sw::pdf {

struct Limits {
  uint64_t maxFileBytes = 2147483648;        // the whole file, which is read into memory
  uint64_t maxStreamBytes = 536870912;       // stored bytes of one stream
  uint64_t maxDecodedBytes = 536870912;      // bytes produced by decoding one stream
  uint64_t maxXrefStreamObjects = 10000000;  // objects declared by one cross-reference stream
  uint64_t maxXrefEntries = 10000000;        // cross-reference entries in all
  uint64_t maxObjStmObjects = 1000000;       // objects in one object stream
  uint64_t maxObjStmFirst = 16777216;        // offset of the first object in an object stream
  int maxDepth = 100;                        // nesting of objects and recursive structures
};

}  // namespace sw::pdf
