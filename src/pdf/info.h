// The document information dictionary, with the XMP metadata that must agree
// with it, and the file identifier, renewed each time a document is written.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

// `t` as a PDF date in the local zone: D:YYYYMMDDHHmmSS+HH'mm' (ISO 32000 7.9.4).
std::string pdfDate(std::time_t t);

// The same moment as an XMP date: YYYY-MM-DDThh:mm:ss+hh:mm.
std::string xmpDate(std::time_t t);

// Sets /ModDate to `now`, /CreationDate to `now` only where it is missing, and
// /Producer to this program; other entries stay. Makes a new dictionary where
// the trailer has none. The XMP metadata, where the catalog has some, gets the
// same producer and modify date (and metadata date, where it has one), so
// that the two agree. Returns the reference that the trailer's /Info holds,
// or the memory limit's error.
Result<Ref> updateInfo(Document& doc, std::time_t now);

// Sets the trailer's /ID to two strings (ISO 32000 14.4): the first element
// of an existing identifier is kept, the second is new; without one both are
// new. The new value is the MD5 digest of the time of writing, the source
// size and the information dictionary's values. Fails for an identifier that
// is not one or two strings.
Error updateFileId(Document& doc, std::time_t now, uint64_t sourceSize);

}  // namespace sw::pdf
