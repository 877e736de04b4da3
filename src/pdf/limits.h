// Every bound on the work and memory that one PDF may cost, so that no input
// can make the program crash, hang or run out of memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sw::pdf {

struct Limits {
  // The whole file. Only its objects are read into memory; stream data is
  // read from the file where a step needs it, so this is far above any real
  // file.
  uint64_t maxFileBytes = uint64_t{1} << 40;
  // A damaged file whose objects are found by scanning it is scanned in
  // memory, whole: larger ones are refused.
  uint64_t maxRebuildBytes = 2147483648;
  // Stored bytes of one stream that a step reads whole (to decode it); one
  // that is copied as it is goes in pieces, whatever its size.
  uint64_t maxStreamBytes = 536870912;
  // Bytes produced by decoding one stream; a decoded stream is held whole,
  // so this bounds the memory of one.
  uint64_t maxDecodedBytes = 268435456;
  // Bytes decoded from all of a document's streams together: the larger of
  // the floor and the multiple of the file's own size. Decoding stops where it
  // passes the budget and the file is refused, so that a small file cannot
  // make the program inflate gigabytes (a "bomb"), however its streams share
  // the work.
  uint64_t decodedBudgetFloor = 134217728;
  uint64_t decodedBudgetPerFileByte = 64;
  // Memory the document's objects may take, as Document::bytesOf estimates
  // it: the objects read and what stamping adds to them. Stream data that
  // stays in the file is not counted; data made anew is.
  uint64_t maxObjectBytes = 268435456;
  uint64_t maxXrefStreamObjects = 10000000;  // objects declared by one cross-reference stream
  uint64_t maxXrefEntries = 10000000;        // cross-reference entries in all
  uint64_t maxObjStmObjects = 1000000;       // objects in one object stream
  uint64_t maxObjStmFirst = 16777216;        // offset of the first object in an object stream
  // The largest object number, as far as common readers go (ISO 32000-1
  // Annex C): a file that uses more is refused, so that no output of ours
  // holds a number they would refuse.
  uint32_t maxObjectNumber = 8388607;
  int maxDepth = 100;                        // nesting of objects and recursive structures
  int maxChainLength = 100;                  // sections chained by /Prev, object streams by /Extends
  // A stream whose /Length is unusable ends at one of the next few
  // "endstream" keywords, the first followed by "endobj".
  int maxEndstreamCandidates = 8;
  // A rebuild gives up once failed reads and trailers have examined this many
  // times the file's size plus the slack below: what still looks like
  // structure is taken to be noise.
  uint64_t maxRebuildPasses = 4;
  uint64_t rebuildSlackBytes = 1 << 20;
  // Steps of hashing and comparing objects when duplicates are merged; once
  // spent, nothing more is merged.
  uint64_t maxCompareSteps = 50'000'000;
  // Stored page content waiting to be wrapped by one batch on every core.
  uint64_t stampBatchBytes = 1 << 20;
};

}  // namespace sw::pdf
