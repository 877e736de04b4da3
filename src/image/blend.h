// The marker: a fixed colour blended over the top-left corner of the picture.
#pragma once

#include <cstdint>

#include "image/picture.h"

namespace sw::image {

// Blends the marker colour over columns 0-199 of rows 0-39, cut to the picture.
void blendMarker(Picture& picture);

// The same for the picture rows [first, first + count) of a `width` pixels
// wide picture, held packed at `rows`: a picture that flows in bands is
// marked as its top rows pass.
void blendMarker(uint8_t* rows, uint32_t width, uint32_t first, uint32_t count);

}  // namespace sw::image
