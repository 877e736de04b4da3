// Marking one picture file.
#pragma once

#include <string>

#include "error.h"
#include "image/byte_sink.h"
#include "image/jpeg_rows.h"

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

}  // namespace sw::image
