// PNG through libpng: every colour type and bit depth, interlaced or not.
// libpng unpacks samples below 8 bits to one byte each and leaves 16-bit
// samples big-endian; scaling, the transparency chunk and the palette are
// applied here so that every pixel follows the conversion rules exactly.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image/convert.h"
#include "image/decoders.h"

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
  if (cx.eof) return Error::fail("unexpected EOF");
  // libpng names an IHDR fault in a warning and then fails with a general text.
  std::string detail = cx.message;
  if (detail == "Invalid IHDR data" && cx.warning[0] != '\0') detail = cx.warning;
  // "Unknown compression/filter/interlace method": valid PNG of a kind we cannot read.
  if (detail.starts_with("Unknown ")) return Error::fail("png: unsupported feature: " + detail);
  return Error::fail("png: invalid format: " + detail);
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

void readRows(png_structp png, const RowFormat& f, uint8_t* row, Picture& picture) {
  uint8_t* out = picture.rgba.data();
  for (uint32_t y = 0; y < picture.height; ++y, out += size_t{picture.width} * 4) {
    png_read_row(png, row, nullptr);
    convertRow(f, row, out, picture.width);
  }
}

struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
};

}  // namespace

Result<Picture> decodePng(std::string_view bytes, const Limits& limits) {
  PngContext cx{};
  cx.data = reinterpret_cast<const uint8_t*>(bytes.data());
  cx.size = bytes.size();
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &cx, onError, onWarning);
  if (r.png != nullptr) r.info = png_create_info_struct(r.png);
  if (r.info == nullptr) return Error::fail("image: out of memory");
  png_structp png = r.png;
  png_infop info = r.info;

  if (!guarded(cx, [&] {
        configure(png, cx);
        png_read_info(png, info);
      })) {
    return pngError(cx);
  }
  Result<Picture> picture =
      newPicture(png_get_image_width(png, info), png_get_image_height(png, info), limits);
  if (!picture) return picture.error();
  bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  // Taken before unpacking turns the reported depth into 8.
  RowFormat format = rowFormat(png, info);
  if (!guarded(cx, [&] {
        if (png_get_bit_depth(png, info) < 8) png_set_packing(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
      })) {
    return pngError(cx);
  }
  uint64_t rowBytes = png_get_rowbytes(png, info);

  if (!interlaced) {
    if (Error e = checkCodecBytes(rowBytes, limits)) return e;
    std::vector<uint8_t> row(rowBytes);
    if (!guarded(cx, [&] {
          readRows(png, format, row.data(), *picture);
          png_read_end(png, nullptr);
        })) {
      return pngError(cx);
    }
    return picture;
  }
  // Interlaced passes fill every row several times: the whole raw image is kept.
  uint32_t height = picture->height;
  if (Error e = checkCodecBytes(rowBytes * height, limits)) return e;
  std::vector<uint8_t> raw(rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
  if (!guarded(cx, [&] {
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
      })) {
    return pngError(cx);
  }
  for (uint32_t y = 0; y < height; ++y) {
    convertRow(format, rows[y], picture->rgba.data() + size_t{y} * picture->width * 4,
               picture->width);
  }
  return picture;
}

}  // namespace sw::image
