// PNG output of the working picture: 8-bit RGB when every pixel is opaque,
// else RGBA turned back to straight alpha; filters chosen per row; one zlib
// stream at level 6 cut into IDAT chunks.
#pragma once

#include <cstdint>
#include <functional>

#include "base/byte_sink.h"
#include "base/error.h"
#include "image/limits.h"
#include "image/picture.h"

namespace sw::image {

// The filtered rows are deflated in parts of whole rows of about
// `limits.pngPartBytes` bytes, side by side on the machine's cores (at most
// `limits.pngMaxThreads` parts at once, fewer when their buffers would need
// more than `limits.pngWriterBytes`), and the parts joined into the one
// stream. Pixels and filter choices never depend on the part size, only the
// compressed bytes do; tests make many small parts. No thread outlives the
// call.
//
// The rows come from `rows`, top to bottom: each call fills `out` with the
// next `count` rows of working-picture pixels (width * 4 bytes a row,
// packed); a failed Error ends the writing and is returned by it. Only the
// parts in flight are held, so memory follows the width, not the height.
// `rows` and `sink` may be called on any of the threads, but one call at a
// time and in order. `opaque` must say whether every pixel is opaque: it
// chooses RGB or RGBA.
using RowReader = std::function<Error(uint8_t* out, uint32_t count)>;
Error writePng(uint32_t width, uint32_t height, bool opaque, const RowReader& rows,
               const ByteSink& sink, const Limits& limits = {});

// The same for a picture in memory.
Error writePng(const Picture& picture, const ByteSink& sink, const Limits& limits = {});

}  // namespace sw::image
