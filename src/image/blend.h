// The marker: a fixed colour blended over the top-left corner of the picture.
#pragma once

#include "image/picture.h"

namespace sw::image {

// Blends the marker colour over columns 0-199 of rows 0-39, cut to the picture.
void blendMarker(Picture& picture);

}  // namespace sw::image
