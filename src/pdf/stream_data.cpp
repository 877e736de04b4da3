#include "pdf/stream_data.h"

#include <algorithm>

#include "pdf/security.h"

namespace sw::pdf {
namespace {

// The raw bytes [offset, offset + n) of the input.
Result<std::string> readInput(const Document& doc, uint64_t offset, uint64_t n) {
  if (!doc.source || offset > doc.source->size || n > doc.source->size - offset)
    return Error::busy("pdf: the input is shorter than when it was read");
  std::string bytes(static_cast<size_t>(n), '\0');
  if (Error e = doc.source->readAt(offset, std::span<char>(bytes))) return e;
  return bytes;
}

// Plain bytes in the input: no deciphering needed to read a part of them.
bool plainInInput(const Stream& s) { return s.input && !s.input->cipher; }

}  // namespace

Result<std::string> storedBytes(const Document& doc, const Stream& s) {
  if (!s.input) return std::string(s.data);
  auto raw = readInput(doc, s.input->offset, s.input->length);
  if (!raw || !s.input->cipher) return raw;
  if (!doc.security) return Error::internal("pdf: the document's encryption was not opened");
  return decipherInputData(*doc.security, *s.input, *raw);
}

Error forEachPiece(const Document& doc, const Stream& s,
                   const std::function<Error(std::string_view)>& use) {
  if (!plainInInput(s)) {
    std::string whole;
    std::string_view bytes = s.data;
    if (s.input) {
      auto read = storedBytes(doc, s);
      if (!read) return read.error();
      whole = std::move(*read);
      bytes = whole;
    }
    for (size_t at = 0; at < bytes.size(); at += kPieceBytes)
      if (Error e = use(bytes.substr(at, kPieceBytes))) return e;
    return {};
  }
  for (uint64_t at = 0; at < s.input->length; at += kPieceBytes) {
    auto piece = readInput(doc, s.input->offset + at, std::min(kPieceBytes, s.input->length - at));
    if (!piece) return piece.error();
    if (Error e = use(*piece)) return e;
  }
  return {};
}

Result<bool> sameStoredBytes(const Document& doc, const Stream& a, const Stream& b) {
  if (a.input && a.input == b.input) return true;
  if (!plainInInput(a) || !plainInInput(b)) {
    auto x = storedBytes(doc, a);
    if (!x) return x.error();
    auto y = storedBytes(doc, b);
    if (!y) return y.error();
    return *x == *y;
  }
  if (a.input->length != b.input->length) return false;
  for (uint64_t at = 0; at < a.input->length; at += kPieceBytes) {
    const uint64_t n = std::min(kPieceBytes, a.input->length - at);
    auto x = readInput(doc, a.input->offset + at, n);
    if (!x) return x.error();
    auto y = readInput(doc, b.input->offset + at, n);
    if (!y) return y.error();
    if (*x != *y) return false;
  }
  return true;
}

}  // namespace sw::pdf
