// A zlib stream made longer at both ends without compressing its data again:
// its deflate blocks are carried over as they are, after a block holding the
// new leading bytes and before a final block holding the new trailing ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sw::pdf {

struct Spliced {
  std::string data;       // the new zlib stream
  uint64_t inflated = 0;  // the size of the old stream's data
};

// The zlib stream of `prefix`, the data of `old`, then `suffix`. Nothing when
// `old` is not one whole zlib stream (a valid header without a preset
// dictionary, blocks zlib inflates, the matching Adler-32), its data passes
// `limit` bytes, or more than an eighth of it is in blocks without a code
// table of their own (stored, or fixed codes): the caller then decodes it and
// compresses it whole.
std::optional<Spliced> spliceFlate(std::string_view old, std::string_view prefix,
                                   std::string_view suffix, uint64_t limit);

}  // namespace sw::pdf
