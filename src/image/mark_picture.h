// Marking one picture: its bytes in, the marked picture out.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "base/error.h"
#include "image/jpeg_rows.h"
#include "image/limits.h"
#include "image/png_rows.h"

namespace sw::image {

// Blends the marker box into the top-left corner of the picture in `bytes`
// and hands the marked picture to `sink`: PNG when the content was PNG,
// else JPEG. On failure `sink` may have taken a part of it.
Error markPicture(std::string bytes, const Limits& limits, const ByteSink& sink);

// Its JPEG-to-JPEG path from an opened reader to `sink`: bands of rows are
// decoded, the first one marked, and each coded as soon as it is read.
Error markJpegBands(JpegRows& jpeg, const ByteSink& sink);

// Its PNG-to-PNG path. Whether some pixel of the marked picture in `bytes`
// is not opaque, which makes the output RGBA: the file is decoded once ahead
// of the writing, up to the first such pixel, with the marker blended (it
// can make a nearly opaque pixel opaque). Only needed where the reader says
// the picture may be translucent.
Result<bool> markedTranslucent(std::string_view bytes, const Limits& limits);

// Then the rows from an opened reader to `sink`, marked as they pass.
Error markPngRows(PngRows& png, bool translucent, const ByteSink& sink, const Limits& limits);

}  // namespace sw::image
