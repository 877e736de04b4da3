/*
 * Sets up the compression handles: a failed allocation throws, while a failed inflater setup is
 * only recorded.
 */
#include "base/deflate.h"

#include <new>

namespace sw {

Compressor makeCompressor(int level) {
  Compressor c(libdeflate_alloc_compressor(level));
  if (!c) throw std::bad_alloc();
  return c;
}

Decompressor makeDecompressor() {
  Decompressor d(libdeflate_alloc_decompressor());
  if (!d) throw std::bad_alloc();
  return d;
}

// Negative window bits select raw deflate, here with the full 32 KB window.
RawInflater::RawInflater() : started_(inflateInit2(&stream_, -15) == Z_OK) {}

RawInflater::~RawInflater() {
  if (started_) inflateEnd(&stream_);
}

}  // namespace sw
