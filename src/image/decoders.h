// The decoders behind decode() for the formats that are only read whole (PNG
// and JPEG are read through their band readers, png_rows.h and
// jpeg_rows.h). Each turns a whole file into the working picture, converting
// row by row as the codec delivers, so that besides the picture at most one
// more buffer of about its size is alive.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "image/limits.h"
#include "image/picture.h"

namespace sw::image {

Result<Picture> decodeTiff(std::string_view bytes, const Limits& limits);
Result<Picture> decodeWebp(std::string_view bytes, const Limits& limits);

// Fails with an "image: " error when a working picture of `width` x `height`
// pixels would be empty or larger than the limit.
Error checkPictureSize(uint32_t width, uint32_t height, const Limits& limits);

// Fails with a "`format`: " error when a picture of `width` x `height`
// pixels that flows in bands would be empty, wider than the limit or of more
// pixels than allowed.
Error checkBandedSize(const char* format, uint32_t width, uint32_t height, const Limits& limits);

// The working picture for `width` x `height` pixels, refused as by
// checkPictureSize before allocating.
Result<Picture> newPicture(uint32_t width, uint32_t height, const Limits& limits);

// Fails unless a decoder buffer of `bytes` stays within the limit.
Error checkCodecBytes(uint64_t bytes, const Limits& limits);

}  // namespace sw::image
