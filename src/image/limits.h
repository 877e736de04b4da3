// Bounds on what one picture may cost. Every decoder checks them before it
// allocates, so a hostile file fails with an error instead of exhausting
// memory or time; the writers take their budgets from here too.
#pragma once

#include <cstdint>

namespace sw::image {

struct Limits {
  // The file as read into memory: an uncompressed 16-bit RGBA TIFF of the
  // largest picture below.
  uint64_t maxFileBytes = uint64_t{1} << 31;
  // The working picture (4 bytes a pixel). 1 GiB admits 16384 x 16384.
  uint64_t maxPictureBytes = uint64_t{1} << 30;
  // Any one buffer a decoder or codec library takes besides the working
  // picture: rows, strips, tiles, planes, JPEG coefficients.
  uint64_t maxCodecBytes = uint64_t{1} << 31;
  // Progressive JPEG scans; real encoders write about ten, a crafted file
  // can repeat tiny scans to make decoding take very long.
  uint32_t maxJpegScans = 500;
  // PNG output: the parts deflated side by side (the compressed bytes depend
  // on their size, so it is fixed) and the threads that deflate them.
  uint64_t pngPartBytes = uint64_t{2} << 20;
  uint32_t pngMaxThreads = 8;
};

}  // namespace sw::image
