// TIFF through libtiff, opened from memory. The first picture of the file is
// read strip by strip or tile by tile and its raw samples are converted here,
// so that 16-bit channels, both kinds of alpha, palettes and CMYK follow the
// conversion rules exactly. YCbCr pictures, whose subsampling and JPEG
// colour handling libtiff owns, come out of libtiff's RGBA reader.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decoders.h"

namespace sw::image {
namespace {

// The file in memory and the first error libtiff reports about it.
struct TiffInput {
  const uint8_t* data;
  uint64_t size;
  uint64_t pos;
  char message[256];
};

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t n) {
  auto* in = static_cast<TiffInput*>(handle);
  if (n <= 0 || in->pos >= in->size) return 0;
  uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), in->size - in->pos);
  std::memcpy(buffer, in->data + in->pos, count);
  in->pos += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  auto* in = static_cast<TiffInput*>(handle);
  // Relative offsets arrive as unsigned numbers; the sum wraps as intended.
  uint64_t base = whence == SEEK_CUR ? in->pos : whence == SEEK_END ? in->size : 0;
  in->pos = base + offset;
  return in->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t handle) { return static_cast<TiffInput*>(handle)->size; }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* in = static_cast<TiffInput*>(user);
  if (in->message[0] != '\0') return 1;  // the first error is the cause
  size_t used = 0;
  if (module != nullptr && module[0] != '\0') {
    int n = std::snprintf(in->message, sizeof in->message, "%s: ", module);
    used = std::min(sizeof in->message - 1, static_cast<size_t>(std::max(n, 0)));
  }
  std::vsnprintf(in->message + used, sizeof in->message - used, format, args);
  return 1;  // handled: nothing reaches libtiff's global handlers
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// A few libtiff paths report only through the global handlers, which print
// to standard error unless they are removed.
void silenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

Error tiffError(const TiffInput& in, const char* fallback) {
  return Error::damaged(std::string("tiff: invalid format: ") +
                        (in.message[0] != '\0' ? in.message : fallback));
}

Error unsupported(const std::string& what) {
  return Error::unsupported("tiff: unsupported feature: " + what);
}

bool knownCompression(uint16_t c) {
  switch (c) {
    case COMPRESSION_NONE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
    case COMPRESSION_LZW:
    case COMPRESSION_OJPEG:
    case COMPRESSION_JPEG:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_DEFLATE:
      return true;
    default:
      return false;
  }
}

enum class Kind { grey, rgb, palette, cmyk, ycc };
enum class Alpha { none, associated, unassociated };

struct Layout {
  Kind kind;
  uint16_t bits;     // 1, 2, 4, 8 or 16 per sample
  uint16_t samples;  // per pixel
  uint16_t planes;   // 1 when samples are interleaved, else one per sample
  bool whiteIsZero;
  Alpha alpha;
  const uint16_t* map[3];  // palette: 2^bits 16-bit entries per channel
};

Result<Layout> layoutOf(TIFF* tif, const TiffInput& in) {
  Layout l{};
  uint16_t photometric = 0, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
  if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    return tiffError(in, "no photometric interpretation");
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  l.planes = planar == PLANARCONFIG_SEPARATE ? l.samples : 1;
  if (format != SAMPLEFORMAT_UINT) return unsupported("sample format " + std::to_string(format));
  if (l.bits != 1 && l.bits != 2 && l.bits != 4 && l.bits != 8 && l.bits != 16) {
    return unsupported(std::to_string(l.bits) + " bits per sample");
  }

  uint16_t colours = 1;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      l.kind = Kind::grey;
      l.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
      break;
    case PHOTOMETRIC_RGB:
      l.kind = Kind::rgb;
      colours = 3;
      break;
    case PHOTOMETRIC_PALETTE:
      l.kind = Kind::palette;
      if (TIFFGetField(tif, TIFFTAG_COLORMAP, &l.map[0], &l.map[1], &l.map[2]) != 1) {
        return tiffError(in, "palette picture without a colour map");
      }
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inks = INKSET_CMYK;
      TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
      if (inks != INKSET_CMYK) return unsupported("inks other than CMYK");
      l.kind = Kind::cmyk;
      colours = 4;
      break;
    }
    case PHOTOMETRIC_YCBCR:
      l.kind = Kind::ycc;
      return l;
    default:
      return unsupported("photometric interpretation " + std::to_string(photometric));
  }
  if (l.samples < colours) return tiffError(in, "too few samples per pixel");

  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  bool canHaveAlpha = l.kind == Kind::grey || l.kind == Kind::rgb;
  if (canHaveAlpha && l.samples > colours &&
      TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) == 1 && extraCount > 0) {
    if (extra[0] == EXTRASAMPLE_ASSOCALPHA) l.alpha = Alpha::associated;
    if (extra[0] == EXTRASAMPLE_UNASSALPHA) l.alpha = Alpha::unassociated;
  }
  return l;
}

uint32_t sampleAt(const Layout& l, const uint8_t* const* rows, uint32_t x, uint32_t s) {
  const uint8_t* row = rows[l.planes == 1 ? 0 : s];
  uint64_t i = l.planes == 1 ? uint64_t{x} * l.samples + s : x;
  if (l.bits == 8) return row[i];
  if (l.bits == 16) {
    uint16_t v;  // libtiff has turned the samples into native byte order
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  }
  uint64_t bit = i * l.bits;
  return (row[bit >> 3] >> (8 - l.bits - (bit & 7))) & ((1u << l.bits) - 1);
}

// One colour with the layout's alpha: 16-bit samples as they are, lower
// depths scaled to 8 bits (1-bit times 255, 2-bit times 85, 4-bit times 17).
void putColour(uint8_t* out, bool wide, Alpha alpha, uint32_t r, uint32_t g, uint32_t b,
               uint32_t a) {
  if (wide) {
    if (alpha == Alpha::unassociated) {
      putStraight16(out, r, g, b, a);
    } else {
      putPremultiplied16(out, r, g, b, alpha == Alpha::none ? 65535 : a);
    }
  } else if (alpha == Alpha::unassociated) {
    putStraight8(out, r, g, b, a);
  } else {
    putPremultiplied8(out, r, g, b, alpha == Alpha::none ? 255 : a);
  }
}

void convertRow(const Layout& l, const uint8_t* const* rows, uint32_t width, uint8_t* out) {
  bool wide = l.bits == 16;
  uint32_t scale = wide ? 1 : 255 / ((1u << l.bits) - 1);
  uint32_t full = wide ? 65535 : 255;
  for (uint32_t x = 0; x < width; ++x, out += 4) {
    auto value = [&](uint32_t s) { return sampleAt(l, rows, x, s) * scale; };
    switch (l.kind) {
      case Kind::grey: {
        uint32_t v = l.whiteIsZero ? full - value(0) : value(0);
        putColour(out, wide, l.alpha, v, v, v, l.alpha == Alpha::none ? full : value(1));
        break;
      }
      case Kind::rgb:
        putColour(out, wide, l.alpha, value(0), value(1), value(2),
                  l.alpha == Alpha::none ? full : value(3));
        break;
      case Kind::palette: {
        uint32_t i = sampleAt(l, rows, x, 0);
        putPremultiplied16(out, l.map[0][i], l.map[1][i], l.map[2][i], 65535);
        break;
      }
      case Kind::cmyk:
        if (wide) {
          putCmyk16(out, value(0), value(1), value(2), value(3));
        } else {
          putCmyk8(out, value(0), value(1), value(2), value(3));
        }
        break;
      case Kind::ycc:
        break;  // read by readRgba
    }
  }
}

// Reads every strip or tile (one per plane when planes are separate) and
// converts its rows into their place in the picture.
Error readSamples(TIFF* tif, const Layout& l, Picture& picture, const Limits& limits,
                  const TiffInput& in) {
  bool tiled = TIFFIsTiled(tif) != 0;
  uint32_t blockWidth = picture.width, blockHeight = picture.height;
  uint64_t blockBytes = 0, rowBytes = 0;
  if (tiled) {
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &blockWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &blockHeight);
    blockBytes = TIFFTileSize64(tif);
    rowBytes = TIFFTileRowSize64(tif);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &blockHeight);
    blockHeight = std::min(blockHeight, picture.height);
    blockBytes = TIFFStripSize64(tif);
    rowBytes = TIFFScanlineSize64(tif);
  }
  if (blockWidth == 0 || blockHeight == 0 || blockBytes == 0 || rowBytes == 0) {
    return tiffError(in, "bad strip or tile size");
  }
  // Checked alone first, so that the product cannot overflow.
  if (Error e = checkCodecBytes(blockBytes, limits)) return e;
  if (Error e = checkCodecBytes(blockBytes * l.planes, limits)) return e;
  std::vector<uint8_t> buffer(blockBytes * l.planes);
  std::vector<const uint8_t*> rows(l.planes);

  for (uint32_t by = 0; by < picture.height; by += blockHeight) {
    uint32_t height = std::min(blockHeight, picture.height - by);
    for (uint32_t bx = 0; bx < picture.width; bx += blockWidth) {
      uint32_t width = std::min(blockWidth, picture.width - bx);
      for (uint16_t p = 0; p < l.planes; ++p) {
        uint8_t* block = buffer.data() + p * blockBytes;
        tmsize_t got =
            tiled ? TIFFReadEncodedTile(tif, TIFFComputeTile(tif, bx, by, 0, p), block,
                                        static_cast<tmsize_t>(blockBytes))
                  : TIFFReadEncodedStrip(tif, TIFFComputeStrip(tif, by, p), block,
                                         static_cast<tmsize_t>(blockBytes));
        if (got < 0) return tiffError(in, "cannot read picture data");
        // A block that decodes short keeps zeros, not the previous block's samples.
        std::memset(block + got, 0, blockBytes - static_cast<uint64_t>(got));
      }
      for (uint32_t r = 0; r < height; ++r) {
        for (uint16_t p = 0; p < l.planes; ++p) rows[p] = buffer.data() + p * blockBytes + r * rowBytes;
        uint8_t* out = picture.rgba.data() + ((uint64_t{by} + r) * picture.width + bx) * 4;
        convertRow(l, rows.data(), width, out);
      }
    }
  }
  return {};
}

// libtiff's RGBA reader writes each pixel as one 32-bit number with R in the
// lowest byte, which in memory is R, G, B, A only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

Error readRgba(TIFF* tif, Picture& picture, const TiffInput& in) {
  char message[1024] = "";
  TIFFRGBAImage image;
  if (TIFFRGBAImageBegin(&image, tif, 0, message) != 1) return unsupported(message);
  image.req_orientation = image.orientation;  // stored row order, as for every other TIFF
  int ok = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(picture.rgba.data()),
                            picture.width, picture.height);
  TIFFRGBAImageEnd(&image);
  if (ok != 1) return tiffError(in, "cannot read picture data");
  return {};
}

struct TiffOptions {
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  ~TiffOptions() { TIFFOpenOptionsFree(options); }
};

struct TiffFile {
  TIFF* tif = nullptr;
  ~TiffFile() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

}  // namespace

Result<Picture> decodeTiff(std::string_view bytes, const Limits& limits) {
  silenceGlobalHandlers();
  TiffInput in{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, ""};
  TiffOptions options;
  if (options.options == nullptr) return Error::internal("image: out of memory");
  TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.options, static_cast<tmsize_t>(std::min<uint64_t>(limits.maxCodecBytes, INT64_MAX)));
  TIFFOpenOptionsSetErrorHandlerExtR(options.options, onError, &in);
  TIFFOpenOptionsSetWarningHandlerExtR(options.options, onWarning, &in);
  // "m": read through readProc, never map the buffer.
  TiffFile file;
  file.tif = TIFFClientOpenExt("tiff", "rm", &in, readProc, writeProc, seekProc, closeProc,
                               sizeProc, mapProc, unmapProc, options.options);
  if (file.tif == nullptr) return tiffError(in, "cannot read the header");

  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(file.tif, TIFFTAG_COMPRESSION, &compression);
  if (!knownCompression(compression)) {
    return unsupported("compression value " + std::to_string(compression));
  }
  Result<Layout> layout = layoutOf(file.tif, in);
  if (!layout) return layout.error();
  uint32_t width = 0, height = 0;
  TIFFGetField(file.tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(file.tif, TIFFTAG_IMAGELENGTH, &height);
  Result<Picture> picture = newPicture(width, height, limits);
  if (!picture) return picture.error();

  Error e = layout->kind == Kind::ycc ? readRgba(file.tif, *picture, in)
                                      : readSamples(file.tif, *layout, *picture, limits, in);
  if (e) return e;
  return picture;
}

}  // namespace sw::image
