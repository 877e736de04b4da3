// Marking one picture file.
#pragma once

#include <string>
#include <string_view>

#include "error.h"
#include "image/byte_sink.h"
#include "image/jpeg_rows.h"
#include "image/limits.h"
#include "image/png_rows.h"

namespace sw::image {

// Reads the picture at `src`, blends the marker box into its top-left corner
// and writes it to `dest` (PNG when the content was PNG, else JPEG), then
// renames `src` to its done name; when `dest` names `src` the marked picture
// goes straight to the done name instead (platform::markThrough). Empty on
// success; on failure no finished picture was written, `src` keeps its name
// and an existing `dest` is unchanged.
Error markImage(const std::string& src, const std::string& dest);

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
