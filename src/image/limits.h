// Bounds on what one picture may cost. Every decoder checks them before it
// allocates, so a hostile file fails with an error instead of exhausting
// memory or time; the writers take their budgets from here too. With the
// defaults the whole process stays within 512 MB: a picture held whole, its
// file, a codec buffer and the library's copy of the file's compressed data
// add up to at most 512 MiB, which an actual file cannot reach (a codec
// buffer as large as allowed compresses into less than the file bound); a
// picture that flows in bands needs a few rows beside its file.
#pragma once

#include <cstdint>

namespace sw::image {

struct Limits {
  // The file as read into memory.
  uint64_t maxFileBytes = uint64_t{128} << 20;
  // A picture held whole (TIFF, WebP, interlaced PNG, whose codecs decode
  // everything first): 96 MiB admits 25 million pixels of 4 bytes, a
  // 6000 x 4000 photo.
  uint64_t maxPictureBytes = uint64_t{96} << 20;
  // A picture that flows in bands (PNG, JPEG to JPEG): the width bounds its
  // row buffers, the pixels the time it takes.
  uint32_t maxWidth = uint32_t{1} << 20;
  uint64_t maxPixels = uint64_t{1} << 28;
  // Any one buffer a decoder or codec library takes besides the working
  // picture: rows, strips, tiles, planes, JPEG coefficients.
  // The coefficients of a progressive 4:4:4 JPEG of 24 million pixels take
  // 144 MB.
  uint64_t maxCodecBytes = uint64_t{160} << 20;
  // Progressive JPEG scans; real encoders write about ten, a crafted file
  // can repeat tiny scans to make decoding take very long.
  uint32_t maxJpegScans = 500;
  // PNG output: the parts deflated side by side (the compressed bytes depend
  // on their size, so it is fixed) and the threads that deflate them, fewer
  // when the parts of that many threads would need more than pngWriterBytes.
  uint64_t pngPartBytes = uint64_t{2} << 20;
  uint32_t pngMaxThreads = 8;
  uint64_t pngWriterBytes = uint64_t{128} << 20;
};

}  // namespace sw::image
