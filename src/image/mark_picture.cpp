#include "image/mark_picture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_rows.h"
#include "image/jpeg_writer.h"
#include "image/png_rows.h"
#include "image/png_writer.h"

namespace sw::image {
namespace {

// The file's bytes are dropped on return, before the writing starts.
Result<Decoded> decodeSource(std::string bytes, const Limits& limits) { return decode(bytes, limits); }

// JPEG to JPEG goes a band of rows at a time, so that the whole picture is
// never in memory.
Error markJpeg(std::string_view bytes, const Limits& limits, const ByteSink& sink) {
  Result<JpegRows> jpeg = JpegRows::open(bytes, limits);
  if (!jpeg) return jpeg.error();
  return markJpegBands(*jpeg, sink);
}

// PNG to PNG goes a few rows at a time too; only a picture that may hold
// translucent pixels is read twice (see markedTranslucent).
Error markPng(std::string_view bytes, const Limits& limits, const ByteSink& sink) {
  Result<PngRows> png = PngRows::open(bytes, limits);
  if (!png) return png.error();
  bool translucent = false;
  if (png->mayBeTranslucent()) {
    Result<bool> found = markedTranslucent(bytes, limits);
    if (!found) return found.error();
    translucent = *found;
  }
  return markPngRows(*png, translucent, sink, limits);
}

}  // namespace

// A multiple of the JPEG writer's 16 rows that holds the marker's 40.
constexpr uint32_t kBandRows = 48;

Error markJpegBands(JpegRows& jpeg, const ByteSink& sink) {
  Picture band;
  band.width = jpeg.width();
  band.rgba.resize(size_t{band.width} * 4 * kBandRows);
  uint32_t decoded = 0, served = 0;  // rows of the picture decoded, rows of the band handed out
  const RowSource rows = [&](uint32_t count) -> Result<const uint8_t*> {
    if (served == band.height) {
      band.height = std::min(kBandRows, jpeg.height() - decoded);
      if (Error e = jpeg.read(band.rgba.data(), band.height)) return e;
      if (decoded == 0) blendMarker(band);
      decoded += band.height;
      served = 0;
    }
    if (count > band.height - served) return Error::internal("jpeg: rows asked across a band");
    const uint8_t* next = band.rgba.data() + size_t{served} * band.width * 4;
    served += count;
    return next;
  };
  return writeJpeg(jpeg.width(), jpeg.height(), rows, sink);
}

Result<bool> markedTranslucent(std::string_view bytes, const Limits& limits) {
  Result<PngRows> png = PngRows::open(bytes, limits);
  if (!png) return png.error();
  // Row by row: a row may be megapixels wide.
  std::vector<uint8_t> row(size_t{png->width()} * 4);
  for (uint32_t y = 0; y < png->height(); ++y) {
    if (Error e = png->read(row.data(), 1)) return e;
    blendMarker(row.data(), png->width(), y, 1);
    for (size_t i = 3; i < row.size(); i += 4) {
      if (row[i] != 255) return true;
    }
  }
  return false;
}

Error markPngRows(PngRows& png, bool translucent, const ByteSink& sink, const Limits& limits) {
  uint32_t next = 0;  // rows read
  const RowReader rows = [&](uint8_t* out, uint32_t count) {
    if (Error e = png.read(out, count)) return e;
    blendMarker(out, png.width(), next, count);
    next += count;
    return Error();
  };
  return writePng(png.width(), png.height(), !translucent, rows, sink, limits);
}

Error markPicture(std::string bytes, const Limits& limits, const ByteSink& sink) {
  const std::optional<Format> format = recognise(bytes);
  if (format == Format::jpeg) return markJpeg(bytes, limits, sink);
  if (format == Format::png) return markPng(bytes, limits, sink);
  Result<Decoded> decoded = decodeSource(std::move(bytes), limits);
  if (!decoded) return decoded.error();
  blendMarker(decoded->picture);
  return writeJpeg(decoded->picture, sink);
}

}  // namespace sw::image
