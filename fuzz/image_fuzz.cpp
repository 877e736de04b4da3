// Arbitrary bytes through recognition, decoding, conversion, the marker blend
// and both writers, all in memory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_writer.h"
#include "image/png_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Smaller bounds than in production keep each run fast and far below the
  // fuzzer's memory limit; the checks behind them are the same.
  sw::image::Limits limits;
  limits.maxPictureBytes = 4 << 20;
  limits.maxCodecBytes = 16 << 20;
  limits.maxJpegScans = 100;
  sw::Result<sw::image::Decoded> decoded =
      sw::image::decode(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  if (!decoded) return 0;
  sw::image::blendMarker(decoded->picture);
  std::string out;
  sw::image::ByteSink sink = [&out](std::string_view bytes) {
    out.append(bytes);
    return sw::Error();
  };
  sw::image::writePng(decoded->picture, sink);
  out.clear();
  sw::image::writeJpeg(decoded->picture, sink);
  return 0;
}
