// PNG output of the working picture: 8-bit RGB when every pixel is opaque,
// else RGBA turned back to straight alpha; filters chosen per row; one zlib
// stream at level 6 cut into IDAT chunks.
#pragma once

#include "error.h"
#include "image/byte_sink.h"
#include "image/picture.h"

namespace sw::image {

Error writePng(const Picture& picture, const ByteSink& sink);

}  // namespace sw::image
