// One zlib stream deflated in parts side by side: each part is deflated on
// its own, and every part but the last is ended so that the next part's
// deflate data can follow it directly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/deflate.h"

namespace sw::image {

// The coders one part at a time is deflated with.
struct PartDeflater {
  // Throws std::bad_alloc when the coders cannot be had.
  PartDeflater();

  Compressor compressor;  // level 6, as the zlib header says
  RawInflater inflater;   // finds where the part's last block begins
};

// The room deflatePart needs for a part of at most `size` bytes.
size_t partRoom(PartDeflater& coders, size_t size);

// Deflates data[0, size) into `out`, which has `room` bytes, at least
// partRoom(size), and returns the bytes written, 0 on failure. A part that is not `last` has its
// final block mark cleared and an empty stored block appended, which ends it
// on a byte boundary as zlib's sync flush does. `data` needs one byte more
// than `size`: the check inflates the part back into it, so it no longer
// holds the input afterwards.
size_t deflatePart(PartDeflater& coders, uint8_t* data, size_t size, uint8_t* out, size_t room,
                   bool last);

}  // namespace sw::image
