/*
 * Delivers a stream's stored bytes from the input or from memory, deciphering those that lie
 * enciphered in the input. Pieces does the stepwise work: open sets up the cipher, then next is
 * called until done. forEachPiece and sameStoredBytes are built on it, while storedBytes reads in
 * one go and storedLength gives the size alone. A failed read or cipher step ends the work and is
 * passed up.
 */
#include "pdf/stream_data.h"

#include <algorithm>

namespace sw::pdf {
namespace {

// The raw bytes [offset, offset + n) of the input.
Result<std::string> readInput(const Document& doc, uint64_t offset, uint64_t n) {
  // Comparing n with the difference avoids a sum that could wrap, and the test of offset before it
  // keeps the difference from wrapping. With 100 bytes, offset 90 and n 20, 20 > 10 is refused.
  if (!doc.source || offset > doc.source->size || n > doc.source->size - offset)
    return Error::busy("pdf: the input is shorter than when it was read");
  std::string bytes(static_cast<size_t>(n), '\0');
  if (Error e = doc.source->readAt(offset, std::span<char>(bytes))) return e;
  return bytes;
}

// One stream's stored bytes, pulled piece by piece.
class Pieces {
 public:
  static Result<Pieces> open(const Document& doc, const Stream& s) {
    Pieces p(doc, s);
    if (s.input && s.input->cipher) {
      if (!doc.security) return Error::internal("pdf: the document's encryption was not opened");
      auto cipher = PieceCipher::decipher(*doc.security, *s.input);
      if (!cipher) return cipher.error();
      p.cipher_.emplace(std::move(*cipher));
    }
    return p;
  }

  bool done() const { return finished_; }

  // The next piece, which may be empty; once done, nothing more.
  Result<std::string> next() {
    const uint64_t length = s_.input ? s_.input->length : s_.data.size();
    // Even an empty stream takes one call to be done, so that the cipher's finish() runs. A stream
    // of 2.5 MiB takes four: 1, 1 and 0.5 MiB, then this one.
    if (at_ == length) {
      finished_ = true;
      return cipher_ ? cipher_->finish() : std::string();
    }
    const uint64_t n = std::min(kPieceBytes, length - at_);
    Result<std::string> piece =
        s_.input ? readInput(doc_, s_.input->offset + at_, n)
                 : std::string(s_.data.substr(static_cast<size_t>(at_), static_cast<size_t>(n)));
    // Counts bytes as they are stored, before deciphering, so it must not be advanced by the size
    // of the deciphered piece.
    at_ += n;
    if (!piece || !cipher_) return piece;
    return cipher_->update(*piece);
  }

 private:
  Pieces(const Document& doc, const Stream& s) : doc_(doc), s_(s) {}

  // Held by reference, so the document and the stream must outlive this object.
  const Document& doc_;
  const Stream& s_;
  std::optional<PieceCipher> cipher_;
  uint64_t at_ = 0;
  bool finished_ = false;
};

}  // namespace

Result<uint64_t> storedLength(const Document& doc, const Stream& s) {
  if (!s.input) return s.data.size();
  if (!s.input->cipher) return s.input->length;
  if (!doc.security) return Error::internal("pdf: the document's encryption was not opened");
  // The deciphered length can differ from the one in the input, so the cipher code works it out,
  // reading through this callback.
  return PieceCipher::decipheredLength(*doc.security, *s.input, [&doc](uint64_t offset, uint64_t n) {
    return readInput(doc, offset, n);
  });
}

Result<std::string> storedBytes(const Document& doc, const Stream& s) {
  if (!s.input) return std::string(s.data);
  // Tested before the read, so an oversized stream costs no memory. Data already in memory isn't
  // held to the limit.
  if (s.input->length > doc.limits.maxStreamBytes)
    return Error::limit("pdf: stream of " + std::to_string(s.input->length) +
                        " bytes exceeds the limit of " + std::to_string(doc.limits.maxStreamBytes) +
                        " bytes read whole");
  auto raw = readInput(doc, s.input->offset, s.input->length);
  if (!raw || !s.input->cipher) return raw;
  if (!doc.security) return Error::internal("pdf: the document's encryption was not opened");
  return decipherInputData(*doc.security, *s.input, *raw);
}

Error forEachPiece(const Document& doc, const Stream& s,
                   const std::function<Error(std::string_view)>& use) {
  auto pieces = Pieces::open(doc, s);
  if (!pieces) return pieces.error();
  while (!pieces->done()) {
    auto piece = pieces->next();
    if (!piece) return piece.error();
    // A stream that yields no bytes therefore never calls use.
    if (piece->empty()) continue;
    if (Error e = use(*piece)) return e;
  }
  return {};
}

Result<bool> sameStoredBytes(const Document& doc, const Stream& a, const Stream& b) {
  // Two streams in memory both lack an input; without the first test they would pass as equal
  // unread.
  if (a.input && a.input == b.input) return true;
  auto lengthA = storedLength(doc, a), lengthB = storedLength(doc, b);
  if (!lengthA) return lengthA.error();
  if (!lengthB) return lengthB.error();
  if (*lengthA != *lengthB) return false;
  auto x = Pieces::open(doc, a), y = Pieces::open(doc, b);
  if (!x) return x.error();
  if (!y) return y.error();
  // What one has given and the other not yet; pieces of either may be short.
  std::string aheadX, aheadY;
  while (!x->done() || !y->done()) {
    for (auto [pieces, ahead] : {std::pair{&*x, &aheadX}, std::pair{&*y, &aheadY}}) {
      if (pieces->done()) continue;
      auto piece = pieces->next();
      if (!piece) return piece.error();
      ahead->append(*piece);
    }
    // Just the part both have given can be compared. With 5 bytes ahead in one and 3 in the other,
    // 3 are compared and dropped, and 2 wait for the next round.
    const size_t n = std::min(aheadX.size(), aheadY.size());
    if (aheadX.compare(0, n, aheadY, 0, n) != 0) return false;
    aheadX.erase(0, n);
    aheadY.erase(0, n);
  }
  return aheadX == aheadY;
}

}  // namespace sw::pdf
