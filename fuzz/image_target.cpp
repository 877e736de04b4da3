// Arbitrary bytes through recognition, decoding, conversion, the marker blend
// and both writers, and through the band-wise JPEG path, all in memory.
#include <string>
#include <string_view>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_rows.h"
#include "image/jpeg_writer.h"
#include "image/mark_image.h"
#include "image/png_writer.h"
#include "targets.h"

namespace sw::fuzz {

void imageTarget(std::string_view bytes) {
  // Smaller bounds than in production keep each run fast and far below the
  // fuzzer's memory limit; the checks behind them are the same.
  sw::image::Limits limits;
  limits.maxPictureBytes = 4 << 20;
  limits.maxCodecBytes = 16 << 20;
  limits.maxJpegScans = 100;
  std::string out;
  sw::image::ByteSink sink = [&out](std::string_view piece) {
    out.append(piece);
    return sw::Error();
  };
  if (sw::image::recognise(bytes) == sw::image::Format::jpeg) {
    if (sw::Result<sw::image::JpegRows> jpeg = sw::image::JpegRows::open(bytes, limits)) {
      (void)sw::image::markJpegBands(*jpeg, sink);
      out.clear();
    }
  }
  sw::Result<sw::image::Decoded> decoded = sw::image::decode(bytes, limits);
  if (!decoded) return;
  sw::image::blendMarker(decoded->picture);
  (void)sw::image::writePng(decoded->picture, sink);
  out.clear();
  (void)sw::image::writeJpeg(decoded->picture, sink);
}

}  // namespace sw::fuzz
