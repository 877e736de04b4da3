/*
 * Encodes small pictures as PNG, JPEG, TIFF and WebP from plain sample arrays, and decodes JPEG
 * and WebP back to samples without the smoothing or colour conversion that would blur a
 * comparison. The encoders drive the format libraries, with packRow laying out sample rows for PNG
 * and TIFF. zeroPng, handTiff and patchChunk work on the bytes themselves, for files of chosen
 * size or structure. An error on the way ends the whole process through fail, so callers get no
 * error value. noise and gradient supply repeatable input.
 */
#include "support/pictures.h"

#include <webp/decode.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "support/files.h"

namespace sw::test {
namespace {

// Never returns, which the libpng and libjpeg error callbacks rely on: both libraries take it that
// control does not come back from a fatal error.
[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "fixture: %s\n", what.c_str());
  std::abort();
}

// Packs `count` samples into bytes, rounding the row up to a whole byte and leaving unused bits
// zero. With `nativeWide`, 16-bit samples keep the machine's byte order, as libtiff expects, since
// it swaps them for the file itself; otherwise the high byte goes first, as PNG stores them.
std::vector<uint8_t> packRow(const uint16_t* samples, size_t count, int bits,
                             bool nativeWide) {
  std::vector<uint8_t> row((count * static_cast<size_t>(bits) + 7) / 8);
  for (size_t i = 0; i < count; ++i) {
    uint32_t v = samples[i];
    if (bits == 16) {
      if (nativeWide) {
        uint16_t w = static_cast<uint16_t>(v);
        std::memcpy(&row[2 * i], &w, 2);
      } else {
        row[2 * i] = static_cast<uint8_t>(v >> 8);
        row[2 * i + 1] = static_cast<uint8_t>(v);
      }
    } else if (bits == 8) {
      row[i] = static_cast<uint8_t>(v);
    } else {
      size_t bit = i * static_cast<size_t>(bits);
      // The first sample takes the highest bits. With 2 bits, sample 1 starts at bit 2 and is
      // shifted by 8 - 2 - 2 = 4, so the value 3 becomes 0x30. A value too large for `bits` could
      // run into the sample before it.
      row[bit / 8] |= static_cast<uint8_t>(v << (8 - static_cast<size_t>(bits) - bit % 8));
    }
  }
  return row;
}

// Takes over the encoder's buffer: copies it, then frees it with WebPFree. Size 0 is how the
// encoder reports failure.
std::string takeWebp(uint8_t* data, size_t size) {
  if (size == 0) fail("webp encoder error");
  std::string out(reinterpret_cast<char*>(data), size);
  WebPFree(data);
  return out;
}

}  // namespace

std::vector<Pixel> pixels(const image::Picture& p) {
  std::vector<Pixel> v;
  // Stops before a group of fewer than four bytes, so a length that is no multiple of four loses
  // its tail instead of being read past the end.
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4) {
    v.push_back({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2], p.rgba[i + 3]});
  }
  return v;
}

// Samples stored per pixel; grey and palette pictures fall to the default, a palette pixel being
// one index.
int pngChannels(int colorType) {
  switch (colorType) {
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    default: return 1;
  }
}

std::string encodePng(const PngPicture& s) {
  std::string out;
  png_structp png = png_create_write_struct(
      PNG_LIBPNG_VER_STRING, nullptr, [](png_structp, png_const_charp m) { fail(m); },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  // libpng hands each piece of output to this callback, which appends it to `out`. No flush
  // function is needed for a string.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(data), n);
      },
      nullptr);
  png_set_check_for_invalid_index(png, 0);  // allow indices past the palette
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colorType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!s.palette.empty()) {
    png_set_PLTE(png, info, s.palette.data(), static_cast<int>(s.palette.size()));
  }
  if (!s.paletteAlpha.empty()) {
    png_set_tRNS(png, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()),
                 nullptr);
  }
  if (s.key) {
    png_color_16 key = *s.key;
    png_set_tRNS(png, info, nullptr, 0, &key);
  }
  if (s.ancillary) {
    png_set_gAMA(png, info, 0.8);
    png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
    png_text text{};
    text.compression = PNG_TEXT_COMPRESSION_NONE;
    text.key = const_cast<char*>("Comment");
    text.text = const_cast<char*>("made for a test");
    png_set_text(png, info, &text, 1);
  }
  // Writes the header chunks, so palette, transparency and the ancillary values all have to be set
  // before this call.
  png_write_info(png, info);
  // `samples` holds width * channels values a row, with no padding between rows.
  size_t perRow = size_t{s.width} * static_cast<size_t>(pngChannels(s.colorType));
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_bytep> pointers;
  for (uint32_t y = 0; y < s.height; ++y) {
    rows.push_back(packRow(&s.samples[y * perRow], perRow, s.depth, false));
  }
  for (auto& r : rows) pointers.push_back(r.data());
  // libpng gets all rows at once because an interlaced picture goes over them in several passes,
  // which png_write_image handles itself.
  png_write_image(png, pointers.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Gives the position of the chunk's length field, not of its data, or npos when there is no such
// chunk. The walk starts after the 8-byte signature.
size_t findChunk(const std::string& png, const char* type) {
  size_t pos = 8;
  while (pos + 8 <= png.size()) {
    uint32_t length = (uint32_t(uint8_t(png[pos])) << 24) | (uint32_t(uint8_t(png[pos + 1])) << 16) |
                      (uint32_t(uint8_t(png[pos + 2])) << 8) | uint8_t(png[pos + 3]);
    if (png.compare(pos + 4, 4, type) == 0) return pos;
    // A chunk is 4 bytes of length, 4 of type, the data and 4 of CRC. IHDR at 8 with 13 bytes of
    // data puts the next chunk at 8 + 12 + 13 = 33.
    pos += 12 + length;
  }
  return std::string::npos;
}

// Overwrites bytes in a chunk's data and renews its CRC, so that a reader gets as far as the
// changed value instead of stopping at a bad checksum. `chunk` comes from findChunk, and `offset`
// counts from the start of the data; `bytes` must fit in the data, as the length field is left
// alone.
void patchChunk(std::string& png, size_t chunk, size_t offset, std::string_view bytes) {
  uint32_t length = (uint32_t(uint8_t(png[chunk])) << 24) | (uint32_t(uint8_t(png[chunk + 1])) << 16) |
                    (uint32_t(uint8_t(png[chunk + 2])) << 8) | uint8_t(png[chunk + 3]);
  png.replace(chunk + 8 + offset, bytes.size(), bytes);
  // The CRC covers the type and the data but not the length field, hence the start at chunk + 4
  // and the 4 extra bytes.
  uint32_t crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(png.data() + chunk + 4), length + 4));
  for (size_t i = 0; i < 4; ++i) png[chunk + 8 + length + i] = static_cast<char>(crc >> (24 - 8 * i));
}

std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

namespace {

// Bytes of the filtered image: each row (of each Adam7 pass) its filter type
// byte and its samples.
uint64_t filteredBytes(uint32_t width, uint32_t height, uint64_t bytesPerPixel, bool interlace) {
  // The arithmetic is 64-bit because `bytesPerPixel` is, so large dimensions do not wrap at 32
  // bits.
  if (!interlace) return uint64_t{height} * (width * bytesPerPixel + 1);
  // Each pass: first column and row, and the steps between them.
  constexpr uint32_t kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                    {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass) {
    // Columns of this pass, rounded up; a picture that ends before the pass's first column has
    // none. At 3 by 3 with one byte a pixel, the passes add 2, 0, 0, 2, 3, 4 and 4 bytes: 9
    // samples and 6 filter bytes, 15 in all.
    const uint64_t columns = width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0;
    const uint64_t rows = height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0;
    // A pass without columns has no rows either, so not even filter bytes are counted for it.
    if (columns > 0) total += rows * (columns * bytesPerPixel + 1);
  }
  return total;
}

}  // namespace

// Makes a PNG with 8-bit samples that are all zero, without ever holding the picture in memory. A
// zero byte serves both as filter type "none" and as a sample, so one block of zeros can be fed to
// deflate again and again. A 20000 by 10000 RGB picture is 10000 * 60001 bytes, fed in 573 rounds.
std::string zeroPng(uint32_t width, uint32_t height, int colorType, bool interlace) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) fail("deflateInit2");
  const std::vector<uint8_t> zeros(1 << 20);
  std::string idat;
  std::vector<uint8_t> out(1 << 16);
  uint64_t left = filteredBytes(width, height, static_cast<uint64_t>(pngChannels(colorType)), interlace);
  int flush = Z_NO_FLUSH;
  do {
    const uint64_t n = std::min<uint64_t>(left, zeros.size());
    left -= n;
    // Z_FINISH has to come with the last block, or the zlib stream would lack its end and
    // checksum.
    flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    // A full output buffer may mean that deflate has more to give, so it is called again until it
    // leaves room.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  } while (flush != Z_FINISH);
  deflateEnd(&z);

  const auto chunk = [](const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
  };
  std::string ihdr = be32(width) + be32(height);
  ihdr += {char{8}, static_cast<char>(colorType), char{0}, char{0}, static_cast<char>(interlace ? 1 : 0)};
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
         chunk("IEND", "");
}

std::string encodeJpeg(const JpegPicture& s) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  err.error_exit = [](j_common_ptr) { fail("libjpeg encoder error"); };
  jpeg_create_compress(&c);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = s.width;
  c.image_height = s.height;
  c.input_components = s.components;
  c.in_color_space = s.in;
  jpeg_set_defaults(&c);
  // Order matters from here on: jpeg_set_defaults picks a colour space of its own, and
  // jpeg_set_colorspace resets the sampling factors and the Adobe marker choice. The settings
  // below would be lost if they came earlier.
  jpeg_set_colorspace(&c, s.coded);
  jpeg_set_quality(&c, 90, TRUE);
  // Luma factors of 2 by 2 over chroma factors of 1 by 1 store chroma at half the width and
  // height. Other colour spaces get 1 by 1 here.
  c.comp_info[0].h_samp_factor = s.coded == JCS_YCbCr || s.coded == JCS_YCCK ? s.lumaH : 1;
  c.comp_info[0].v_samp_factor = s.coded == JCS_YCbCr || s.coded == JCS_YCCK ? s.lumaV : 1;
  if (s.progressive) jpeg_simple_progression(&c);
  c.arith_code = s.arithmetic ? TRUE : FALSE;
  if (s.adobe) c.write_Adobe_marker = *s.adobe ? TRUE : FALSE;
  jpeg_start_compress(&c, TRUE);
  size_t stride = size_t{s.width} * static_cast<size_t>(s.components);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&s.pixels[c.next_scanline * stride]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::string out(reinterpret_cast<char*>(buffer), size);
  // jpeg_mem_dest allocated this buffer with malloc, and destroying the compressor does not free
  // it. `size` is final after jpeg_finish_compress.
  free(buffer);
  return out;
}

RawJpeg decodeJpegRaw(const std::string& jpeg, J_COLOR_SPACE space) {
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  err.error_exit = [](j_common_ptr) { fail("libjpeg decoder error"); };
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&d, TRUE);
  // Reading the header sets defaults for these fields and starting the decoder puts them to use,
  // so they must be set between the two calls. Asking for the coded colour space avoids
  // conversion.
  d.out_color_space = space;
  // Subsampled chroma is repeated rather than interpolated, so that the stored values can be
  // compared.
  d.do_fancy_upsampling = FALSE;
  jpeg_start_decompress(&d);
  // The output dimensions and component count are settled once decompression has started.
  RawJpeg raw{d.output_width, d.output_height, d.output_components, {}};
  raw.samples.resize(size_t{raw.width} * raw.height * static_cast<size_t>(raw.components));
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &raw.samples[size_t{d.output_scanline} * raw.width * static_cast<size_t>(raw.components)];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return raw;
}

// libtiff writes to the file `scratch`, which is overwritten, left in place and read back as the
// result. The two handler calls silence libtiff for the whole process, not just for this picture.
std::string encodeTiff(const TiffPicture& s, const std::string& scratch) {
  TIFFSetErrorHandler(nullptr);
  TIFFSetWarningHandler(nullptr);
  TIFF* t = TIFFOpen(scratch.c_str(), s.bigEndian ? "wb" : "wl");
  if (t == nullptr) fail("cannot create " + scratch);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, s.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, s.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
  if (s.compression == COMPRESSION_JPEG && s.photometric == PHOTOMETRIC_YCBCR) {
    // The values passed in are RGB, and this makes libtiff convert them to YCbCr. The tag belongs
    // to the JPEG codec, so the compression has to be set first.
    TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  }
  if (!s.extra.empty()) {
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(s.extra.size()), s.extra.data());
  }
  if (!s.colormap.empty()) {
    // The colour map holds all reds, then all greens, then all blues: 768 values give n = 256 for
    // each.
    size_t n = s.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, &s.colormap[0], &s.colormap[n], &s.colormap[2 * n]);
  }
  size_t perRow = size_t{s.width} * static_cast<size_t>(s.samples);
  // Packs `count` pixels of row `y` from column `x0`. A negative `plane` interleaves all samples;
  // otherwise just that one is taken. Positions outside the picture give zeros, which fills up
  // tiles at the edge: at width 20 and tile 16, the second tile has columns 16 to 19 from the
  // picture and 12 of padding.
  auto sampleRow = [&](uint32_t y, int plane, uint32_t x0, uint32_t count) {
    std::vector<uint16_t> v;
    for (uint32_t x = x0; x < x0 + count; ++x) {
      for (int i = 0; i < s.samples; ++i) {
        if (plane < 0 || plane == i) {
          v.push_back(x < s.width && y < s.height ? s.values[y * perRow + x * static_cast<size_t>(s.samples) + static_cast<size_t>(i)] : 0);
        }
      }
    }
    return packRow(v.data(), v.size(), s.bits, true);
  };
  int planes = s.separate ? s.samples : 1;
  if (s.tile != 0) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, s.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, s.tile);
    for (int p = 0; p < planes; ++p) {
      for (uint32_t ty = 0; ty < s.height; ty += s.tile) {
        for (uint32_t tx = 0; tx < s.width; tx += s.tile) {
          std::vector<uint8_t> tile;
          for (uint32_t y = ty; y < ty + s.tile; ++y) {
            auto row = sampleRow(y, s.separate ? p : -1, tx, s.tile);
            tile.insert(tile.end(), row.begin(), row.end());
          }
          if (TIFFWriteTile(t, tile.data(), tx, ty, 0, static_cast<uint16_t>(p)) < 0) fail("tile");
        }
      }
    }
  } else {
    // JPEG strips must be a multiple of the coded block height, which is 16 rows with chroma
    // halved vertically. Other compressions get 2 rows, so even a low picture has several strips.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.compression == COMPRESSION_JPEG ? 16u : 2u);
    for (int p = 0; p < planes; ++p) {
      for (uint32_t y = 0; y < s.height; ++y) {
        auto row = sampleRow(y, s.separate ? p : -1, 0, s.width);
        if (TIFFWriteScanline(t, row.data(), y, static_cast<uint16_t>(p)) < 0) fail("scanline");
      }
    }
  }
  // Closing writes the directory and flushes the file, so reading it any earlier would give an
  // incomplete TIFF.
  TIFFClose(t);
  return readWhole(scratch);
}

// Lays out a little-endian TIFF by hand: 8 bytes of header, `data`, the directory, then the values
// too long for their entries. Tags are written as given, in the order given, without any check, so
// a test can state values that contradict each other. `data` starts at offset 8, which is what a
// strip offset has to say.
std::string handTiff(const std::vector<TiffTag>& tags, const std::string& data) {
  std::string t = std::string("II*\0", 4);
  auto le16 = [](std::string& s, uint32_t v) { s += char(v), s += char(v >> 8); };
  auto le32 = [&](std::string& s, uint32_t v) { le16(s, v & 0xffff), le16(s, v >> 16); };
  // The directory must start at an even offset: one byte of data is padded to two, which puts it
  // at 10.
  uint32_t ifd = static_cast<uint32_t>(8 + data.size() + data.size() % 2);
  le32(t, ifd);
  t += data;
  if (data.size() % 2 != 0) t += '\0';
  std::string values;  // out-of-line values, after the directory
  // After the directory's 2-byte count, 12 bytes a tag and the 4-byte link to the next directory.
  // Nine tags at 10 give 10 + 2 + 108 + 4 = 124.
  uint32_t valuesAt = ifd + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
  le16(t, static_cast<uint32_t>(tags.size()));
  for (const TiffTag& e : tags) {
    std::string packed;
    // Type 3 is a 16-bit value; any other type is written as 32 bits.
    for (uint32_t v : e.values) e.type == 3 ? le16(packed, v) : le32(packed, v);
    le16(t, e.tag);
    le16(t, e.type);
    le32(t, static_cast<uint32_t>(e.values.size()));
    // Up to 4 bytes sit in the entry itself, padded with zeros: two 16-bit values fit, while three
    // make 6 bytes and are replaced by their offset.
    if (packed.size() <= 4) {
      t += packed + std::string(4 - packed.size(), '\0');
    } else {
      le32(t, valuesAt + static_cast<uint32_t>(values.size()));
      values += packed;
    }
  }
  // A zero link says that no further directory follows.
  le32(t, 0);
  return t + values;
}

// One grey 8-bit strip of a single byte, at offset 8, whatever size and compression the tags
// claim. Uncompressed, that is complete for 1 by 1 and too short for anything larger.
std::string tinyTiff(uint16_t compression, uint32_t width, uint32_t height) {
  return handTiff({{256, 4, {width}}, {257, 4, {height}}, {258, 3, {8}}, {259, 3, {compression}},
                   {262, 3, {1}}, {273, 4, {8}}, {277, 3, {1}}, {278, 4, {height}}, {279, 4, {1}}},
                  "\x7f");
}

std::string encodeWebpLossless(const std::vector<uint8_t>& rgba, int w, int h) {
  uint8_t* data = nullptr;
  return takeWebp(data, WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data));
}

std::string encodeWebpLossy(const std::vector<uint8_t>& rgba, int w, int h, bool alpha) {
  uint8_t* data = nullptr;
  size_t size = 0;
  if (alpha) {
    size = WebPEncodeRGBA(rgba.data(), w, h, w * 4, 90, &data);
  } else {
    std::vector<uint8_t> rgb;
    // Drops every fourth byte: the end of the range, &rgba[i + 3], is not copied itself.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i + 3]);
    size = WebPEncodeRGB(rgb.data(), w, h, w * 3, 90, &data);
  }
  return takeWebp(data, size);
}

RawWebp decodeWebpRaw(const std::string& webp, bool alpha) {
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  // Asking for YUV gives the planes as decoded, with no conversion to RGB. The config must be
  // initialised first, as that resets this field.
  config.output.colorspace = alpha ? MODE_YUVA : MODE_YUV;
  auto data = reinterpret_cast<const uint8_t*>(webp.data());
  if (WebPDecode(data, webp.size(), &config) != VP8_STATUS_OK) fail("webp decoder error");
  const WebPYUVABuffer& b = config.output.u.YUVA;
  RawWebp raw{config.output.width, config.output.height, {}, {}, {}, {}};
  // Chroma is halved and rounded up, so a 5 by 3 picture has chroma planes of 3 by 2.
  int cw = (raw.width + 1) / 2, ch = (raw.height + 1) / 2;
  for (int y = 0; y < raw.height; ++y) {
    // Rows are copied one by one because a stride may be larger than the row; the result has no
    // gaps.
    raw.y.insert(raw.y.end(), b.y + y * b.y_stride, b.y + y * b.y_stride + raw.width);
    if (alpha) raw.a.insert(raw.a.end(), b.a + y * b.a_stride, b.a + y * b.a_stride + raw.width);
  }
  for (int y = 0; y < ch; ++y) {
    raw.u.insert(raw.u.end(), b.u + y * b.u_stride, b.u + y * b.u_stride + cw);
    raw.v.insert(raw.v.end(), b.v + y * b.v_stride, b.v + y * b.v_stride + cw);
  }
  WebPFreeDecBuffer(&config.output);
  return raw;
}

std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // The multiplication wraps at 32 bits by design, and the same seed gives the same bytes on
    // every system. The top byte is used because the low bits of such a generator repeat after
    // short cycles. Seed 0 gives 0x3C6EF35F first, so the byte 0x3C.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

std::vector<uint8_t> gradient(uint32_t w, uint32_t h, int channels) {
  std::vector<uint8_t> v;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      // The first channel rises from left to right, the second from top to bottom, the third along
      // the diagonal, and the fourth falls from left to right. At width 3, column 1 gives 255 / 2
      // = 127 and a fourth channel of 128. Both sides must be at least 2, since they are divided
      // by less one, and `channels` at most 4.
      uint8_t c[4] = {uint8_t(x * 255 / (w - 1)), uint8_t(y * 255 / (h - 1)),
                      uint8_t((x + y) * 255 / (w + h - 2)), uint8_t(255 - x * 255 / (w - 1))};
      v.insert(v.end(), c, c + channels);
    }
  }
  return v;
}

}  // namespace sw::test
