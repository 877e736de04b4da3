// PNG output of the working picture: 8-bit RGB when every pixel is opaque,
// else RGBA turned back to straight alpha; filters chosen per row; one zlib
// stream at level 6 cut into IDAT chunks.
#pragma once

#include "error.h"
#include "image/byte_sink.h"
#include "image/limits.h"
#include "image/picture.h"

namespace sw::image {

// The filtered rows are deflated in parts of whole rows of about
// `limits.pngPartBytes` bytes, on as many threads as the machine has cores
// (at most `limits.pngMaxThreads`), and the parts joined into the one stream.
// Pixels and filter choices never depend on the part size, only the
// compressed bytes do; tests make many small parts. No thread outlives the
// call.
Error writePng(const Picture& picture, const ByteSink& sink, const Limits& limits = {});

}  // namespace sw::image
