// WebP through libwebp. Lossless pictures come out as straight RGBA straight
// into the working picture; lossy ones as their 4:2:0 YCbCr planes (and the
// alpha plane), converted here with each chroma sample covering its 2 x 2 cell.
#include <webp/decode.h>

#include <vector>

#include "image/convert.h"
#include "image/decoders.h"

namespace sw::image {
namespace {

// A truncated file gets its own message; each status without a case here, such as a bitstream
// error, falls to the default as a damaged file.
Error webpError(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return Error::damaged("unexpected EOF");
    case VP8_STATUS_OUT_OF_MEMORY: return Error::internal("image: out of memory");
    case VP8_STATUS_UNSUPPORTED_FEATURE: return Error::unsupported("webp: unsupported feature");
    default: return Error::damaged("webp: invalid format");
  }
}

// Needs `picture` already sized to the dimensions in the file, because libwebp writes its rows
// directly into that memory. After a failure the pixels may be partly written, and decodeWebp
// returns the error in place of the picture.
Error decodeLossless(const uint8_t* data, size_t size, WebPDecoderConfig& config,
                     Picture& picture) {
  config.output.colorspace = MODE_RGBA;  // straight alpha
  // With external memory libwebp allocates no output buffer of its own, so there is none to free
  // on either return path.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = picture.rgba.data();
  config.output.u.RGBA.stride = static_cast<int>(picture.width * 4);
  config.output.u.RGBA.size = picture.rgba.size();
  VP8StatusCode status = WebPDecode(data, size, &config);
  if (status != VP8_STATUS_OK) return webpError(status);
  // A second pass over the same buffer: every pixel is read from and stored back to its own four
  // bytes.
  for (size_t i = 0; i < picture.rgba.size(); i += 4) {
    uint8_t* p = picture.rgba.data() + i;
    putStraight8(p, p[0], p[1], p[2], p[3]);
  }
  return {};
}

// Decodes into one temporary buffer holding all the planes, then converts row by row into the
// picture.
Error decodeLossy(const uint8_t* data, size_t size, bool alpha, WebPDecoderConfig& config,
                  Picture& picture, const Limits& limits) {
  size_t width = picture.width, height = picture.height;
  // Rounded up so that an odd last column or row still has chroma: 5 x 3 pixels need 3 x 2 samples
  // in each chroma plane, 27 bytes in total, or 42 with alpha.
  size_t chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  size_t lumaBytes = width * height, chromaBytes = chromaWidth * chromaHeight;
  size_t total = lumaBytes * (alpha ? 2 : 1) + 2 * chromaBytes;
  // Has to come before the vector, which allocates and zero-fills `total` bytes.
  if (Error e = checkCodecBytes(total, limits)) return e;
  std::vector<uint8_t> planes(total);

  WebPYUVABuffer& yuva = config.output.u.YUVA;
  config.output.colorspace = alpha ? MODE_YUVA : MODE_YUV;
  config.output.is_external_memory = 1;
  // The planes lie back to back as Y, U, V, A. For 5 x 3 pixels they start at 0, 15, 21 and 27.
  yuva.y = planes.data();
  yuva.u = yuva.y + lumaBytes;
  yuva.v = yuva.u + chromaBytes;
  yuva.a = alpha ? yuva.v + chromaBytes : nullptr;
  yuva.y_stride = yuva.a_stride = static_cast<int>(width);
  yuva.u_stride = yuva.v_stride = static_cast<int>(chromaWidth);
  yuva.y_size = lumaBytes;
  yuva.u_size = yuva.v_size = chromaBytes;
  yuva.a_size = alpha ? lumaBytes : 0;
  VP8StatusCode status = WebPDecode(data, size, &config);
  if (status != VP8_STATUS_OK) return webpError(status);

  uint8_t* out = picture.rgba.data();
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* luma = yuva.y + y * width;
    // The division comes first, so rows 2 and 3 both start at chroma row 1. Regrouping it as y *
    // chromaWidth / 2 would point into the middle of a row.
    const uint8_t* cb = yuva.u + y / 2 * chromaWidth;
    const uint8_t* cr = yuva.v + y / 2 * chromaWidth;
    if (alpha) {
      const uint8_t* a = yuva.a + y * width;
      // `out` runs on across rows without a reset, as the picture's rows have no padding between
      // them.
      for (size_t x = 0; x < width; ++x, out += 4) putYcca(out, luma[x], cb[x / 2], cr[x / 2], a[x]);
    } else {
      for (size_t x = 0; x < width; ++x, out += 4) putYcc(out, luma[x], cb[x / 2], cr[x / 2]);
    }
  }
  return {};
}

}  // namespace

// The order matters: the header gives the size, newPicture checks it against the limits, and only
// then are pixels decoded.
Result<Picture> decodeWebp(std::string_view bytes, const Limits& limits) {
  auto data = reinterpret_cast<const uint8_t*>(bytes.data());
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) return Error::internal("webp: library version mismatch");
  VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &config.input);
  if (status != VP8_STATUS_OK) return webpError(status);
  // WebPDecode handles still pictures only, so animations are turned away before anything is
  // allocated.
  if (config.input.has_animation) return Error::unsupported("webp: unsupported feature: animation");
  Result<Picture> picture = newPicture(static_cast<uint32_t>(config.input.width),
                                       static_cast<uint32_t>(config.input.height), limits);
  if (!picture) return picture.error();

  // libwebp reports 1 for lossy and 2 for lossless.
  bool lossless = config.input.format == 2;
  Error e = lossless ? decodeLossless(data, bytes.size(), config, *picture)
                     : decodeLossy(data, bytes.size(), config.input.has_alpha != 0, config,
                                   *picture, limits);
  if (e) return e;
  return picture;
}

}  // namespace sw::image
