// The single stages of the stream filter chain (ISO 32000 7.4). Each decoder
// stops with an error of kind limit once its output would exceed `limit`
// bytes; error texts name the filter and carry neither the object nor the
// "pdf: " layer, which the caller of decodeStream adds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sw::pdf {

// The error of a decoder whose output would pass `limit`.
Error overLimit(std::string_view filter, uint64_t limit);

// 7.4.4: a zlib stream; a missing checksum or a stream cut short after
// complete blocks is accepted, as readers commonly do.
Result<std::string> flateDecode(std::string_view in, uint64_t limit);

// 7.4.4.2: 9 to 12-bit codes; `earlyChange` widens codes one entry early.
Result<std::string> lzwDecode(std::string_view in, bool earlyChange, uint64_t limit);
std::string lzwEncode(std::string_view in, bool earlyChange);

// 7.4.2, 7.4.3.
Result<std::string> asciiHexDecode(std::string_view in, uint64_t limit);
std::string asciiHexEncode(std::string_view in);
Result<std::string> ascii85Decode(std::string_view in, uint64_t limit);
std::string ascii85Encode(std::string_view in);

// 7.4.5.
Result<std::string> runLengthDecode(std::string_view in, uint64_t limit);
std::string runLengthEncode(std::string_view in);

// 7.4.4.4, table 8: PNG (10 to 15) and TIFF (2) predictors after Flate or LZW.
struct PredictorParams {
  int64_t predictor = 1;
  int64_t colors = 1;
  int64_t bitsPerComponent = 8;
  int64_t columns = 1;
};
// Undoes the predictor in place; the output is never longer than the input.
Error unpredict(std::string& data, const PredictorParams& p);

}  // namespace sw::pdf
