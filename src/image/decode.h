// Picture recognition by content and decoding into the working picture.
#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "image/limits.h"
#include "image/picture.h"

namespace sw::image {

enum class Format { png, jpeg, tiff, webp };

// The format whose signature the leading bytes carry; none for anything else,
// an empty input included.
std::optional<Format> recognise(std::string_view bytes);

struct Decoded {
  Format format;
  Picture picture;  // the working picture, converted from the source's pixels
};

// Fails with "image: unknown format" when no signature matches, otherwise
// with the decoder's error. Never throws; running out of memory is an error.
Result<Decoded> decode(std::string_view bytes, const Limits& limits = {});

}  // namespace sw::image
