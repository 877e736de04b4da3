// A stream's stored bytes (deciphered, still encoded), read from the input
// where they still lie there, else taken from memory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdf/document.h"
#include "pdf/security.h"

namespace sw::pdf {

// The pieces stored bytes are read in: the memory one stream costs a step
// that copies, compares or digests it.
inline constexpr uint64_t kPieceBytes = 1 << 20;

// All of the stored bytes at once, for a step that needs them whole; a
// stream stored in more than Limits::maxStreamBytes is refused.
Result<std::string> storedBytes(const Document& doc, const Stream& s);

// The number of stored bytes (deciphered).
Result<uint64_t> storedLength(const Document& doc, const Stream& s);

// The stored bytes handed to `use` in order, in pieces of about kPieceBytes
// (deciphered piece by piece); stops at the first error `use` returns.
Error forEachPiece(const Document& doc, const Stream& s,
                   const std::function<Error(std::string_view)>& use);

// Whether two streams store the same bytes, compared piece by piece.
Result<bool> sameStoredBytes(const Document& doc, const Stream& a, const Stream& b);

}  // namespace sw::pdf
