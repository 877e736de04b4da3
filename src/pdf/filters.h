// Stream filters (ISO 32000 7.4): decoding through a stream's /Filter chain
// with its /DecodeParms, and encoding back through the same chain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

// The stream's decoded bytes. Image filters (DCT, JPX, JBIG2, CCITT) are not
// decoded and fail; output beyond doc.limits.maxDecodedBytes fails, and so
// does output beyond what is left of decodeBudget(doc), with budgetSpent.
// Other errors name the filter or parameter, not the stream's object, and
// carry no "pdf: ": the caller knows the object (objectError in parser.h).
Result<std::string> decodeStream(const Document& doc, const Stream& stream);

// decodeStream for streams decoded side by side, which leaves the document's
// count alone: `decoded` grows by what the stages made, and where decoding
// stops at `left`, what is left of the budget, by all of `left`.
Result<std::string> decodeStreamWithin(const Document& doc, const Stream& stream, uint64_t left,
                                       uint64_t& decoded);

// The file's error once decoding has stopped at the document's budget: a
// stream that fails for that is no damage to work around, the file is refused.
Error budgetSpent(const Document& doc);

// Encodes `data` through the stream's own filter chain and stores the result
// in the stream, with /Length updated. Errors read as decodeStream's.
Error encodeStream(const Document& doc, Stream& stream, std::string_view data);

// Puts `head` before and `tail` after the stream's decoded data without
// compressing that data again (flate_splice.h), with /Length updated, where
// its filters are FlateDecode without a predictor, alone or after
// ASCII85Decode or ASCIIHexDecode, and its Flate data is one whole zlib
// stream. Returns what its stages decoded, at most `left` bytes; nothing,
// with the stream unchanged, where it cannot be done. Touches nothing but
// `stream`, so streams may be spliced side by side.
std::optional<uint64_t> spliceStream(const Document& doc, Stream& stream, std::string_view head,
                                     std::string_view tail, uint64_t left);

// A zlib stream of `data` at the default level (header 78 9C).
std::string flateEncode(std::string_view data);

}  // namespace sw::pdf
