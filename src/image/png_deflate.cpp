#include "image/png_deflate.h"

#include <cstring>
#include <new>

namespace sw::image {
namespace {

// libdeflate ends its output with a block marked final. zlib's inflate,
// asked to stop at every block boundary (Z_BLOCK), tells where the last
// block's header begins and how many bits of the last byte are unused: the
// mark is cleared there, and an empty stored block appended. It inflates
// into `scratch`, whose byte of room beyond `rawSize` means it never stops
// for want of room before the last block's end.
bool continueStream(RawInflater& inflater, uint8_t* data, size_t& size, uint8_t* scratch,
                    size_t rawSize) {
  z_stream& z = inflater.stream();
  if (inflateReset(&z) != Z_OK) return false;
  z.next_in = data;
  z.avail_in = static_cast<uInt>(size);
  z.next_out = scratch;
  z.avail_out = static_cast<uInt>(rawSize + 1);
  size_t lastHeader = 0;  // bit offset of the last block's header
  for (;;) {
    if (inflate(&z, Z_BLOCK) != Z_OK) return false;
    const bool atBoundary = (z.data_type & 128) != 0, inLastBlock = (z.data_type & 64) != 0;
    const unsigned unused = static_cast<unsigned>(z.data_type & 7);
    if (!atBoundary) continue;
    if (!inLastBlock) {
      lastHeader = static_cast<size_t>(z.next_in - data) * 8 - unused;
      continue;
    }
    if (z.avail_in != 0 || z.total_out != rawSize) return false;
    data[lastHeader / 8] &= static_cast<uint8_t>(~(1u << (lastHeader % 8)));
    // The stored block: a header of three zero bits right after the last
    // block (in the unused bits, cleared here, or in one more byte), then
    // padding to the byte boundary, LEN 0 and its complement NLEN.
    data[size - 1] &= static_cast<uint8_t>((1u << (8 - unused)) - 1);
    if (unused < 3) data[size++] = 0;
    static constexpr uint8_t kEmptyStored[4] = {0x00, 0x00, 0xFF, 0xFF};
    std::memcpy(data + size, kEmptyStored, 4);
    size += 4;
    return true;
  }
}

}  // namespace

PartDeflater::PartDeflater() : compressor(makeCompressor(6)) {
  if (!inflater.started()) throw std::bad_alloc();
}

size_t partRoom(PartDeflater& coders, size_t size) {
  // 5 more bytes for what continueStream appends.
  return libdeflate_deflate_compress_bound(coders.compressor.get(), size) + 5;
}

size_t deflatePart(PartDeflater& coders, uint8_t* data, size_t size, uint8_t* out, size_t room,
                   bool last) {
  size_t written = libdeflate_deflate_compress(coders.compressor.get(), data, size, out, room);
  if (written == 0) return 0;
  if (!last && !continueStream(coders.inflater, out, written, data, size)) return 0;
  return written;
}

}  // namespace sw::image
