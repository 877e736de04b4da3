// Stream filters (ISO 32000 7.4): decoding through a stream's /Filter chain
// with its /DecodeParms, and encoding back through the same chain.
#pragma once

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

// The file's error once decoding has stopped at the document's budget: a
// stream that fails for that is no damage to work around, the file is refused.
Error budgetSpent(const Document& doc);

// Encodes `data` through the stream's own filter chain and stores the result
// in the stream, with /Length updated. Errors read as decodeStream's.
Error encodeStream(const Document& doc, Stream& stream, std::string_view data);

// A zlib stream of `data` at the default level (header 78 9C).
std::string flateEncode(std::string_view data);

}  // namespace sw::pdf
