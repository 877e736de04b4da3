// Each stream decoder on arbitrary bytes: output that fits a limit exactly
// must come out the same as under a larger one, and one byte less must fail
// with the limit's error. Where the filter has an encoder, also the round
// trip of the input through it, which must give the input.
#include <string>
#include <string_view>

#include "pdf/filter_stages.h"
#include "pdf/filters.h"
#include "targets.h"

namespace sw::fuzz {
namespace {

// A smaller bound than in production keeps each run fast; the check is the same.
constexpr uint64_t kLimit = 8 << 20;

void roundTrip(const Result<std::string>& decoded, std::string_view input) {
  check(decoded.has_value() && *decoded == input);
}

template <class Decode>
void atTheLimit(Decode decode, std::string_view input) {
  const Result<std::string> full = decode(input, kLimit);
  if (!full || full->empty()) return;
  const Result<std::string> exact = decode(input, full->size());
  check(exact.has_value() && *exact == *full);
  const Result<std::string> shorter = decode(input, full->size() - 1);
  check(!shorter && shorter.error().kind() == ErrorKind::limit);
}

}  // namespace

void flateTarget(std::string_view input) {
  atTheLimit(pdf::flateDecode, input);
  roundTrip(pdf::flateDecode(pdf::flateEncode(input), kLimit), input);
}

// The first byte chooses early change.
void lzwTarget(std::string_view input) {
  if (input.empty()) return;
  const bool earlyChange = input[0] & 1;
  input.remove_prefix(1);
  atTheLimit([&](std::string_view in, uint64_t limit) { return pdf::lzwDecode(in, earlyChange, limit); },
             input);
  roundTrip(pdf::lzwDecode(pdf::lzwEncode(input, earlyChange), earlyChange, kLimit), input);
}

void asciiHexTarget(std::string_view input) {
  atTheLimit(pdf::asciiHexDecode, input);
  roundTrip(pdf::asciiHexDecode(pdf::asciiHexEncode(input), kLimit), input);
}

void ascii85Target(std::string_view input) {
  atTheLimit(pdf::ascii85Decode, input);
  roundTrip(pdf::ascii85Decode(pdf::ascii85Encode(input), kLimit), input);
}

void runLengthTarget(std::string_view input) {
  atTheLimit(pdf::runLengthDecode, input);
  roundTrip(pdf::runLengthDecode(pdf::runLengthEncode(input), kLimit), input);
}

// The first six bytes choose the parameters, valid or not; the output is
// never longer than the input.
void predictorTarget(std::string_view input) {
  if (input.size() < 6) return;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(input[i]); };
  static constexpr int64_t kPredictors[] = {1, 2, 10, 11, 12, 13, 14, 15, 0, 3, -1, 16};
  pdf::PredictorParams p;
  p.predictor = kPredictors[byte(0) % std::size(kPredictors)];
  p.colors = byte(1) | (byte(5) & 1) << 8;
  p.bitsPerComponent = static_cast<int8_t>(byte(2));
  p.columns = static_cast<int16_t>(byte(3) | byte(4) << 8) * (byte(5) & 0x80 ? 1024 : 1);
  std::string data(input.substr(6));
  const size_t size = data.size();
  if (!pdf::unpredict(data, p)) check(data.size() <= size);
}

}  // namespace sw::fuzz
