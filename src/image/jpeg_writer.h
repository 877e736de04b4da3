// Baseline JPEG output of the working picture: quality 75, 4:2:0, the
// standard Huffman tables, a fixed segment layout and nothing time-dependent.
#pragma once

#include "error.h"
#include "image/byte_sink.h"
#include "image/picture.h"

namespace sw::image {

// Fails with "jpeg: image is too large to encode" for 65,536 pixels or more
// on a side, before anything reaches the sink.
Error writeJpeg(const Picture& picture, const ByteSink& sink);

}  // namespace sw::image
