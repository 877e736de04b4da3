/*
 * Codes a picture as JPEG in one pass over bands of 16 rows. Each band is converted to planes, its
 * chroma is reduced, and its 8 x 8 blocks are transformed, quantised and Huffman coded into a
 * BitWriter that feeds the sink. The overload for a picture in memory wraps its pixels in a row
 * source and runs the same streaming code.
 */
#include "image/jpeg_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "image/jpeg_bit_writer.h"
#include "image/jpeg_header.h"
#include "image/jpeg_huffman.h"
#include "image/kernels.h"

namespace sw::image {

Error writeJpeg(uint32_t width, uint32_t height, const RowSource& rows, const ByteSink& sink) {
  using namespace jpeg;
  if (width >= 65536 || height >= 65536) return Error::limit("jpeg: image is too large to encode");

  BitWriter out(sink);
  writeHeader(width, height, out);

  // One band of 16 rows at a time as planes: Y and the full chroma rows,
  // then the chroma averaged over 2 x 2, all as wide as the whole units.
  const size_t planeWidth = (size_t{width} + 15) / 16 * 16, halfWidth = planeWidth / 2;
  // Every byte is written before it is read, so the planes are not cleared first.
  const auto planes = std::make_unique_for_overwrite<uint8_t[]>(planeWidth * 16 * 3 + halfWidth * 8 * 2);
  uint8_t* const ys = planes.get();
  uint8_t* const cbs = ys + planeWidth * 16;
  uint8_t* const crs = cbs + planeWidth * 16;
  uint8_t* const cbHalf = crs + planeWidth * 16;
  uint8_t* const crHalf = cbHalf + halfWidth * 8;
  // The previous DC value of each component: JPEG codes DC as a difference, so these must carry
  // over from band to band.
  int dcY = 0, dcCb = 0, dcCr = 0;
  alignas(16) int16_t coef[64];
  const Kernels& k = kernels();
  const DctQuantise dct = k.dctQuantise;
  const ConvertRow convert = k.convertRow;
  const Downsample downsample = k.downsample;

  for (uint32_t top = 0; top < height && !out.failed(); top += 16) {
    const uint32_t count = std::min(16u, height - top);
    const Result<const uint8_t*> band = rows(count);
    // Returns without the end marker or a flush, so whatever the sink holds by then is not a
    // complete JPEG.
    if (!band) return band.error();
    for (uint32_t r = 0; r < 16; ++r) {  // the last row repeated past the bottom
      const size_t offset = r * planeWidth;
      convert(*band + size_t{std::min(r, count - 1)} * width * 4, width, ys + offset, cbs + offset,
              crs + offset);
    }
    for (size_t r = 0; r < 8; ++r) {
      downsample(cbs + 2 * r * planeWidth, cbs + (2 * r + 1) * planeWidth, planeWidth, cbHalf + r * halfWidth);
      downsample(crs + 2 * r * planeWidth, crs + (2 * r + 1) * planeWidth, planeWidth, crHalf + r * halfWidth);
    }
    for (size_t x = 0; x < planeWidth; x += 16) {
      for (size_t b = 0; b < 4; ++b) {
        // JPEG fixes the order within a unit: the luma blocks left to right, then top to bottom,
        // then Cb, then Cr. Block b = 3 starts 8 rows down and 8 columns right of x.
        const uint64_t nonZero = dct(ys + (b / 2) * 8 * planeWidth + x + (b % 2) * 8, planeWidth, kLumaQuantiser, coef);
        encodeBlock(coef, nonZero, dcY, kLuminanceDcCodes, kLuminanceAcCodes, out);
      }
      uint64_t nonZero = dct(cbHalf + x / 2, halfWidth, kChromaQuantiser, coef);
      encodeBlock(coef, nonZero, dcCb, kChrominanceDcCodes, kChrominanceAcCodes, out);
      nonZero = dct(crHalf + x / 2, halfWidth, kChromaQuantiser, coef);
      encodeBlock(coef, nonZero, dcCr, kChrominanceDcCodes, kChrominanceAcCodes, out);
    }
  }

  // A marker must start on a byte boundary, so the pending bits go out first.
  out.finishBits();
  static constexpr uint8_t kEoi[2] = {0xFF, 0xD9};
  out.raw(kEoi, 2);
  out.flush();
  return out.takeError();
}

Error writeJpeg(const Picture& picture, const ByteSink& sink) {
  const size_t stride = size_t{picture.width} * 4;
  size_t next = 0;
  return writeJpeg(
      picture.width, picture.height,
      [&](uint32_t count) -> Result<const uint8_t*> {
        // The rows handed out so far give the offset, which relies on the writer asking for them
        // strictly in order.
        const uint8_t* rows = picture.rgba.data() + next * stride;
        next += count;
        return rows;
      },
      sink);
}

}  // namespace sw::image
