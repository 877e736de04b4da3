// Baseline JPEG output of the working picture: quality 75, 4:2:0, the
// standard Huffman tables, a fixed segment layout and nothing time-dependent.
#pragma once

#include <cstdint>
#include <functional>

#include "base/byte_sink.h"
#include "base/error.h"
#include "image/picture.h"

namespace sw::image {

// Hands out the picture's next `count` rows, top to bottom, as working-picture
// pixels (width * 4 bytes a row, rows packed). The pointer stays valid until
// the next call; a failed Error ends the writing and is returned by it.
using RowSource = std::function<Result<const uint8_t*>(uint32_t count)>;

// Codes a `width` x `height` picture whose rows come from `rows`, 16 at a time
// (fewer for the last ones), so that the whole picture need never be in
// memory. Fails with "jpeg: image is too large to encode" for 65,536 pixels or
// more on a side, before anything reaches the sink or `rows` is asked.
Error writeJpeg(uint32_t width, uint32_t height, const RowSource& rows, const ByteSink& sink);

// The same for a picture in memory.
Error writeJpeg(const Picture& picture, const ByteSink& sink);

}  // namespace sw::image
