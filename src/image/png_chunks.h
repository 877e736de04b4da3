// PNG chunks: length, type, data and CRC-32; and the zlib stream cut into
// IDAT chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/byte_sink.h"
#include "base/error.h"

namespace sw::image {

// `v` as four bytes, most significant first, as PNG stores every number.
void put32(uint8_t* p, uint32_t v);

// Sends the chunk laid out in `chunk`: 8 bytes for length and type, which
// are filled in here, `size` bytes of data, then 4 bytes for the CRC-32 over
// type and data, also filled in here.
Error sendChunk(const ByteSink& sink, const char type[4], uint8_t* chunk, size_t size);

// Cuts the zlib stream into IDAT chunks of 32 KiB and sends each when full.
// Where it is cut carries no meaning.
class IdatWriter {
 public:
  explicit IdatWriter(const ByteSink& sink);

  Error put(const uint8_t* data, size_t size);

  // Sends what is left.
  Error finish();

 private:
  static constexpr size_t kSize = 32768;

  Error send();

  const ByteSink& sink_;
  std::vector<uint8_t> chunk_;
  size_t filled_ = 0;
};

}  // namespace sw::image
