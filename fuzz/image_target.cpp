// Arbitrary bytes through recognition, decoding, conversion and the marking,
// all in memory, with the checks the marking must pass beyond not crashing:
// - the band-wise paths (JPEG to JPEG, PNG to PNG) fail exactly when the
//   whole picture fails to decode, and otherwise give the bytes of the whole
//   picture decoded, marked and written;
// - whatever is written decodes again, to a picture of the same size, and a
//   PNG written as RGB holds the marked pixels exactly.
#include <string>
#include <string_view>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_rows.h"
#include "image/jpeg_writer.h"
#include "image/mark_picture.h"
#include "image/png_rows.h"
#include "image/png_writer.h"
#include "targets.h"

namespace sw::fuzz {
namespace {

using image::Format;

// The marking's band-wise output for a PNG or JPEG, as markImage makes it.
Result<std::string> markBands(std::string_view bytes, Format format, const image::Limits& limits) {
  std::string out;
  const ByteSink sink = [&out](std::string_view piece) {
    out.append(piece);
    return Error();
  };
  if (format == Format::jpeg) {
    Result<image::JpegRows> jpeg = image::JpegRows::open(bytes, limits);
    if (!jpeg) return jpeg.error();
    if (Error e = image::markJpegBands(*jpeg, sink)) return e;
    return out;
  }
  Result<image::PngRows> png = image::PngRows::open(bytes, limits);
  if (!png) return png.error();
  bool translucent = false;
  if (png->mayBeTranslucent()) {
    Result<bool> found = image::markedTranslucent(bytes, limits);
    if (!found) return found.error();
    translucent = *found;
  }
  if (Error e = image::markPngRows(*png, translucent, sink, limits)) return e;
  return out;
}

// The marked whole picture written as the marking writes its format.
Result<std::string> writeWhole(const image::Picture& marked, Format format, const image::Limits& limits) {
  std::string out;
  const ByteSink sink = [&out](std::string_view piece) {
    out.append(piece);
    return Error();
  };
  Error e = format == Format::png ? image::writePng(marked, sink, limits) : image::writeJpeg(marked, sink);
  if (e) return e;
  return out;
}

}  // namespace

void imageTarget(std::string_view bytes) {
  // Smaller bounds than in production keep each run fast and far below the
  // fuzzer's memory limit; the checks behind them are the same. A few bytes
  // of TIFF can describe a picture up to the pixel bound, so the bound sets
  // the cost of a run: at 64 K pixels a run takes about a millisecond, and a
  // picture still crosses many bands and PNG parts. A picture that flows in
  // bands may have as many pixels as one held whole, so that both paths
  // refuse alike.
  image::Limits limits;
  limits.maxPictureBytes = 256 << 10;
  limits.maxPixels = limits.maxPictureBytes / 4;
  limits.maxWidth = 1 << 16;
  limits.maxCodecBytes = 16 << 20;
  limits.maxJpegScans = 100;
  limits.pngPartBytes = 64 << 10;  // several parts even for small pictures

  const std::optional<Format> format = image::recognise(bytes);
  Result<image::Decoded> decoded = image::decode(bytes, limits);
  if (!decoded) {
    // Only the JPEG writer's own bound can fail band-wise after the decoder
    // took the picture; a PNG is refused by both alike.
    if (format == Format::png) check(!markBands(bytes, *format, limits));
    return;
  }
  image::Picture& marked = decoded->picture;
  image::blendMarker(marked);
  Result<std::string> whole = writeWhole(marked, decoded->format, limits);
  if (format == Format::png || format == Format::jpeg) {
    Result<std::string> bands = markBands(bytes, *format, limits);
    check(bool(bands) == bool(whole));
    if (bands) check(*bands == *whole);
  }
  if (!whole) return;  // a JPEG too large to encode

  // What was written reads back as a picture of the same size.
  image::Limits wide = limits;
  wide.maxCodecBytes = 64 << 20;  // a re-encoded JPEG may need more than its source
  Result<image::Decoded> again = image::decode(*whole, wide);
  check(bool(again));
  check(again->picture.width == marked.width && again->picture.height == marked.height);
  check(again->format == (decoded->format == Format::png ? Format::png : Format::jpeg));
  // RGB PNG output is lossless: the marked pixels come back as they were.
  if (again->format == Format::png && static_cast<uint8_t>((*whole)[25]) == 2) {
    check(again->picture.rgba == marked.rgba);
  }
}

}  // namespace sw::fuzz
