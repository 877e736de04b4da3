// PNG through libpng: every colour type and bit depth, interlaced or not.
// libpng unpacks samples below 8 bits to one byte each and leaves 16-bit
// samples big-endian; scaling, the transparency chunk and the palette are
// applied here so that every pixel follows the conversion rules exactly.
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decoders.h"
#include "image/png_rows.h"

namespace sw::image {
namespace {

// Everything libpng's callbacks touch. It outlives the frames that longjmp
// leaves and holds nothing that needs a destructor.
struct PngContext {
  std::jmp_buf jump;
  const uint8_t* data;
  size_t size;
  size_t pos;
  bool eof;
  char message[200];
  char warning[200];
};

[[noreturn]] void onError(png_structp png, png_const_charp text) {
  auto* cx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(cx->message, sizeof cx->message, "%s", text);
  std::longjmp(cx->jump, 1);
}

void onWarning(png_structp png, png_const_charp text) {
  auto* cx = static_cast<PngContext*>(png_get_error_ptr(png));
  std::snprintf(cx->warning, sizeof cx->warning, "%s", text);
}

void onRead(png_structp png, png_bytep out, size_t n) {
  auto* cx = static_cast<PngContext*>(png_get_io_ptr(png));
  if (n > cx->size - cx->pos) {
    cx->eof = true;
    png_error(png, "unexpected EOF");
  }
  std::memcpy(out, cx->data + cx->pos, n);
  cx->pos += n;
}

Error pngError(const PngContext& cx) {
  if (cx.eof) return Error::damaged("unexpected EOF");
  // libpng names an IHDR fault in a warning and then fails with a general text.
  std::string detail = cx.message;
  if (detail == "Invalid IHDR data" && cx.warning[0] != '\0') detail = cx.warning;
  // "Unknown compression/filter/interlace method": valid PNG of a kind we cannot read.
  if (detail.starts_with("Unknown "))
    return Error::unsupported("png: unsupported feature: " + detail);
  return Error::damaged("png: invalid format: " + detail);
}

// Ancillary chunks that libpng knows; they are skipped (their CRCs still
// checked) since none of them changes a pixel. tRNS is the one that does.
constexpr png_byte kIgnoredChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0tEXt\0tIME\0"
    "zTXt";
constexpr int kIgnoredChunkCount = 17;

// How one row as libpng delivers it becomes working pixels.
struct RowFormat {
  int colorType;
  int depth;
  bool hasKey;  // a tRNS colour: pixels of exactly that colour are transparent
  uint32_t keyR, keyG, keyB;
  uint8_t palette[256][4];  // working pixels; an index past the palette is opaque black
};

uint32_t be16(const uint8_t* p) { return uint32_t{p[0]} << 8 | p[1]; }

void convertRow(const RowFormat& f, const uint8_t* in, uint8_t* out, uint32_t width) {
  bool wide = f.depth == 16;
  switch (f.colorType) {
    case PNG_COLOR_TYPE_GRAY:
      if (wide) {
        for (uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
          uint32_t v = be16(in);
          uint32_t a = f.hasKey && v == f.keyR ? 0 : 65535;
          if (f.hasKey) {
            putStraight16(out, v, v, v, a);
          } else {
            putPremultiplied16(out, v, v, v, a);
          }
        }
      } else {
        uint32_t scale = 255 / ((1u << f.depth) - 1);  // 255, 85, 17 or 1
        for (uint32_t x = 0; x < width; ++x, ++in, out += 4) {
          uint32_t v = *in * scale;
          if (f.hasKey) {
            putStraight8(out, v, v, v, *in == f.keyR ? 0 : 255);
          } else {
            putGrey8(out, v);
          }
        }
      }
      break;
    case PNG_COLOR_TYPE_RGB:
      if (wide) {
        for (uint32_t x = 0; x < width; ++x, in += 6, out += 4) {
          uint32_t r = be16(in), g = be16(in + 2), b = be16(in + 4);
          bool key = f.hasKey && r == f.keyR && g == f.keyG && b == f.keyB;
          if (f.hasKey) {
            putStraight16(out, r, g, b, key ? 0 : 65535);
          } else {
            putPremultiplied16(out, r, g, b, 65535);
          }
        }
      } else if (f.hasKey) {
        for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) {
          bool key = in[0] == f.keyR && in[1] == f.keyG && in[2] == f.keyB;
          putStraight8(out, in[0], in[1], in[2], key ? 0 : 255);
        }
      } else {
        // The most common row of all, in a loop without branches: several
        // times faster than deciding about the key pixel by pixel.
        for (uint32_t x = 0; x < width; ++x, in += 3, out += 4) putOpaque8(out, in[0], in[1], in[2]);
      }
      break;
    case PNG_COLOR_TYPE_PALETTE:
      for (uint32_t x = 0; x < width; ++x, ++in, out += 4) std::memcpy(out, f.palette[*in], 4);
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (wide) {
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
          uint32_t v = be16(in);
          putStraight16(out, v, v, v, be16(in + 2));
        }
      } else {
        for (uint32_t x = 0; x < width; ++x, in += 2, out += 4) {
          putStraight8(out, in[0], in[0], in[0], in[1]);
        }
      }
      break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      if (wide) {
        for (uint32_t x = 0; x < width; ++x, in += 8, out += 4) {
          putStraight16(out, be16(in), be16(in + 2), be16(in + 4), be16(in + 6));
        }
      } else {
        for (uint32_t x = 0; x < width; ++x, in += 4, out += 4) {
          putStraight8(out, in[0], in[1], in[2], in[3]);
        }
      }
      break;
  }
}

RowFormat rowFormat(png_structp png, png_infop info) {
  RowFormat f{};
  f.colorType = png_get_color_type(png, info);
  f.depth = png_get_bit_depth(png, info);
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0 &&
                 png_get_tRNS(png, info, &alpha, &alphaCount, &key) != 0;
  if (f.colorType == PNG_COLOR_TYPE_PALETTE) {
    png_colorp colors = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &colors, &count);
    if (!hasTrns || alpha == nullptr) alphaCount = 0;
    for (int i = 0; i < 256; ++i) {
      if (i >= count) {
        putOpaque8(f.palette[i], 0, 0, 0);
      } else if (i < alphaCount) {
        putStraight8(f.palette[i], colors[i].red, colors[i].green, colors[i].blue, alpha[i]);
      } else {
        putOpaque8(f.palette[i], colors[i].red, colors[i].green, colors[i].blue);
      }
    }
  } else if (hasTrns && key != nullptr && (f.colorType & PNG_COLOR_MASK_ALPHA) == 0) {
    f.hasKey = true;
    bool grey = f.colorType == PNG_COLOR_TYPE_GRAY;
    f.keyR = grey ? key->gray : key->red;
    f.keyG = key->green;
    f.keyB = key->blue;
  }
  return f;
}

// Runs one step of libpng calls; false when libpng failed and jumped back
// here. The only place that catches libpng's longjmp: steps hold no objects
// that need destructors, and after a failed step the decoder is only destroyed.
template <class Step>
bool guarded(PngContext& cx, Step step) {
  if (setjmp(cx.jump)) return false;
  step();
  return true;
}

void configure(png_structp png, PngContext& cx) {
  png_set_read_fn(png, &cx, onRead);
  png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_ERROR_QUIT);
  // A palette index past the palette is a benign error; it reads as black.
  png_set_benign_errors(png, 1);
  // Our own size check governs, with one message for every format.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Kept chunks are PLTE and tRNS, under 1 KiB; this bounds any other.
  png_set_chunk_malloc_max(png, 1 << 20);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, kIgnoredChunkCount);
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// An interlaced picture is decoded whole before its first row comes out.
Error checkPngSize(uint32_t width, uint32_t height, uint64_t rawBytes, bool interlaced,
                   const Limits& limits) {
  if (Error e = checkBandedSize("png", width, height, limits)) return e;
  if (interlaced && rawBytes > limits.maxPictureBytes) {
    return Error::limit("png: interlaced picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels needs more than the " +
                        std::to_string(limits.maxPictureBytes >> 20) +
                        " MiB allowed for a picture held whole");
  }
  return {};
}

}  // namespace

struct PngRows::Decoder {
  PngContext cx{};  // libpng keeps its address: the decoder never moves
  PngReader r;
  RowFormat format{};
  uint32_t width = 0, height = 0;
  bool translucent = false;
  bool interlaced = false;
  size_t rowBytes = 0;
  std::vector<uint8_t> raw;  // one row, or every row of an interlaced picture
  uint32_t served = 0;       // rows handed out
  bool failed = false;
};

Result<PngRows> PngRows::open(std::string_view bytes, const Limits& limits) {
  auto decoder = std::make_unique<Decoder>();
  PngContext& cx = decoder->cx;
  cx.data = reinterpret_cast<const uint8_t*>(bytes.data());
  cx.size = bytes.size();
  PngReader& r = decoder->r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &cx, onError, onWarning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return Error::internal("image: out of memory");
  png_structp png = r.png;
  png_infop info = r.info;

  if (!guarded(cx, [&] {
        configure(png, cx);
        png_read_info(png, info);
      })) {
    return pngError(cx);
  }
  decoder->width = png_get_image_width(png, info);
  decoder->height = png_get_image_height(png, info);
  decoder->interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  decoder->translucent = (png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                         png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  // Taken before unpacking turns the reported depth into 8.
  decoder->format = rowFormat(png, info);
  // Checked before libpng allocates its own two rows in png_read_update_info.
  const uint64_t rowBits = uint64_t{decoder->width} * png_get_channels(png, info) *
                           std::max<png_byte>(png_get_bit_depth(png, info), 8);
  if (Error e = checkPngSize(decoder->width, decoder->height, rowBits / 8 * decoder->height,
                             decoder->interlaced, limits)) {
    return e;
  }
  if (!guarded(cx, [&] {
        if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
      })) {
    return pngError(cx);
  }
  decoder->rowBytes = png_get_rowbytes(png, info);
  // Interlaced passes fill every row several times: the whole raw image is
  // kept, taken and decoded at the first read.
  if (!decoder->interlaced) decoder->raw.resize(decoder->rowBytes);
  return PngRows(std::move(decoder));
}

PngRows::PngRows(std::unique_ptr<Decoder> decoder) : decoder_(std::move(decoder)) {}
PngRows::PngRows(PngRows&&) noexcept = default;
PngRows& PngRows::operator=(PngRows&&) noexcept = default;
PngRows::~PngRows() = default;

uint32_t PngRows::width() const { return decoder_->width; }
uint32_t PngRows::height() const { return decoder_->height; }
bool PngRows::mayBeTranslucent() const { return decoder_->translucent; }

Error PngRows::read(uint8_t* out, uint32_t count) {
  Decoder& d = *decoder_;
  if (d.failed || count > d.height - d.served) {
    d.failed = true;
    return Error::internal("png: read past the picture");
  }
  png_structp png = d.r.png;
  const bool first = d.served == 0, last = d.served + count == d.height;
  const size_t outStride = size_t{d.width} * 4;
  std::vector<png_bytep> rows;  // outside the step, which longjmp may leave
  if (d.interlaced && first) {
    d.raw.resize(d.rowBytes * d.height);
    rows.resize(d.height);
    for (uint32_t y = 0; y < d.height; ++y) rows[y] = d.raw.data() + size_t{y} * d.rowBytes;
  }
  bool ok = guarded(d.cx, [&] {
    if (!rows.empty()) {
      png_read_image(png, rows.data());
    } else if (!d.interlaced) {
      for (uint32_t y = 0; y < count; ++y) {
        png_read_row(png, d.raw.data(), nullptr);
        convertRow(d.format, d.raw.data(), out + y * outStride, d.width);
      }
    }
    if (last) png_read_end(png, nullptr);
  });
  if (!ok) {
    d.failed = true;
    return pngError(d.cx);
  }
  if (d.interlaced) {
    for (uint32_t y = 0; y < count; ++y) {
      convertRow(d.format, d.raw.data() + size_t{d.served + y} * d.rowBytes, out + y * outStride,
                 d.width);
    }
  }
  d.served += count;
  return {};
}

}  // namespace sw::image
