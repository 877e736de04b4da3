/*
 * Frames PNG chunks inside the caller's own buffer and gathers a byte stream into IDAT chunks.
 * Bytes passed to put collect behind 8 reserved bytes, and a full buffer goes out through send and
 * sendChunk. Call finish after the last put, or the tail stays unsent.
 */
#include "image/png_chunks.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

namespace sw::image {

void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

Error sendChunk(const ByteSink& sink, const char type[4], uint8_t* chunk, size_t size) {
  put32(chunk, static_cast<uint32_t>(size));
  std::memcpy(chunk + 4, type, 4);
  put32(chunk + 8 + size, libdeflate_crc32(0, chunk + 4, size + 4));
  return sink(std::string_view(reinterpret_cast<const char*>(chunk), size + 12));
}

IdatWriter::IdatWriter(const ByteSink& sink) : sink_(sink), chunk_(8 + kSize + 4) {}

Error IdatWriter::put(const uint8_t* data, size_t size) {
  while (size > 0) {
    const size_t n = std::min(size, kSize - filled_);
    std::memcpy(chunk_.data() + 8 + filled_, data, n);
    filled_ += n;
    data += n;
    size -= n;
    if (filled_ == kSize) {
      if (Error e = send()) return e;
    }
  }
  return {};
}

// A stream ending exactly on a multiple of kSize was already sent by put, so no empty IDAT
// follows.
Error IdatWriter::finish() { return filled_ > 0 ? send() : Error(); }

Error IdatWriter::send() {
  const size_t size = std::exchange(filled_, 0);
  return sendChunk(sink_, "IDAT", chunk_.data(), size);
}

}  // namespace sw::image
