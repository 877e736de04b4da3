/*
 * Tells a picture's format from its first bytes and decodes it whole into RGBA. decode asks
 * recognise, then decodeAs picks the reader; PNG and JPEG go through decodeWhole, which gets its
 * buffer from newPicture once the size has passed the given Limits. A decoder that runs out of
 * memory ends as an Error in the Result, not as an exception to the caller.
 */
#include "image/decode.h"

#include <new>
#include <string>

#include "image/decoders.h"
#include "image/jpeg_rows.h"
#include "image/png_rows.h"
#include "platform/memory.h"

namespace sw::image {
namespace {

// substr cuts to what is there, so input shorter than the signature compares unequal and is not
// read past its end.
bool startsWith(std::string_view bytes, std::string_view signature) {
  return bytes.substr(0, signature.size()) == signature;
}

std::string mib(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// PNG and JPEG whole, through the band readers they are marked with.
template <class Rows>
Result<Picture> decodeWhole(std::string_view bytes, const Limits& limits) {
  Result<Rows> rows = Rows::open(bytes, limits);
  if (!rows) return rows.error();
  Result<Picture> picture = newPicture(rows->width(), rows->height(), limits);
  if (!picture) return picture.error();
  // Reads all rows at once; an error drops the picture, so no half-filled one is returned.
  if (Error e = rows->read(picture->rgba.data(), picture->height)) return e;
  return picture;
}

Result<Picture> decodeAs(Format format, std::string_view bytes, const Limits& limits) {
  switch (format) {
    case Format::png: return decodeWhole<PngRows>(bytes, limits);
    case Format::jpeg: return decodeWhole<JpegRows>(bytes, limits);
    case Format::tiff: return decodeTiff(bytes, limits);
    case Format::webp: return decodeWebp(bytes, limits);
  }
  return Error::unsupported("image: unknown format");
}

}  // namespace

std::optional<Format> recognise(std::string_view bytes) {
  using namespace std::string_view_literals;
  if (startsWith(bytes, "\x89PNG\r\n\x1a\n"sv)) return Format::png;
  if (startsWith(bytes, "\xff\xd8"sv)) return Format::jpeg;
  // The sv suffix keeps the zero byte in these signatures; as plain C strings they would end at
  // it, and "MM" alone would match.
  if (startsWith(bytes, "II*\0"sv) || startsWith(bytes, "MM\0*"sv)) return Format::tiff;
  // RIFF, four bytes of size, then WEBPVP8 of the first chunk's name.
  if (bytes.size() >= 15 && startsWith(bytes, "RIFF"sv) && bytes.substr(8, 7) == "WEBPVP8"sv) {
    // Seven letters leave the fourth of the chunk name open, so VP8L and VP8X match as well as
    // plain VP8; 8 + 7 gives the least size of 15.
    return Format::webp;
  }
  return std::nullopt;
}

Result<Decoded> decode(std::string_view bytes, const Limits& limits) {
  std::optional<Format> format = recognise(bytes);
  if (!format) return Error::unsupported("image: unknown format");
  try {
    Result<Picture> picture = decodeAs(*format, bytes, limits);
    if (!picture) return picture.error();
    return Decoded{*format, std::move(*picture)};
  } catch (const std::bad_alloc&) {
    // newPicture reports its own shortage with the picture's size; this covers allocations made
    // elsewhere while decoding.
    return Error::internal("image: out of memory");
  }
}

Error checkPictureSize(uint32_t width, uint32_t height, const Limits& limits) {
  if (width == 0 || height == 0) return Error::damaged("image: picture has no pixels");
  // Both factors are below 2^32, so the product fits; the limit is checked
  // before the multiplication by 4 could overflow.
  if (uint64_t{width} * height > limits.maxPictureBytes / 4) {
    return Error::limit("image: picture of " + std::to_string(width) + " x " +
                        std::to_string(height) + " pixels needs more than the " +
                        mib(limits.maxPictureBytes) + " allowed for a picture");
  }
  return {};
}

Error checkBandedSize(const char* format, uint32_t width, uint32_t height, const Limits& limits) {
  if (width == 0 || height == 0) return Error::damaged("image: picture has no pixels");
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  // The width has a limit of its own besides the pixel count: with maxWidth 1000 and maxPixels
  // 1000000, a picture of 2000 x 10 is refused though it has just 20000 pixels.
  if (width > limits.maxWidth) {
    return Error::limit(std::string(format) + ": picture of " + size + " is wider than the " +
                        std::to_string(limits.maxWidth) + " pixels allowed");
  }
  if (uint64_t{width} * height > limits.maxPixels) {
    return Error::limit(std::string(format) + ": picture of " + size + " has more than the " +
                        std::to_string(limits.maxPixels) + " pixels allowed");
  }
  return {};
}

Result<Picture> newPicture(uint32_t width, uint32_t height, const Limits& limits) {
  if (Error e = checkPictureSize(width, height, limits)) return e;
  const uint64_t pixels = uint64_t{width} * height;
  try {
    Picture picture;
    picture.width = width;
    picture.height = height;
    // The order matters: reserve supplies the address the page advice needs, and resize, which
    // first puts the memory to use, stays within that capacity, so the buffer does not move away
    // from the advised range.
    picture.rgba.reserve(pixels * 4);
    platform::preferHugePages(picture.rgba.data(), picture.rgba.capacity());
    picture.rgba.resize(pixels * 4);
    return picture;
  } catch (const std::bad_alloc&) {
    return Error::internal("image: out of memory for a picture of " + std::to_string(width) +
                           " x " + std::to_string(height) + " pixels");
  }
}

Error checkCodecBytes(uint64_t bytes, const Limits& limits) {
  // A need equal to the limit passes. The caller must work out bytes in 64 bits, or a wrapped
  // product could slip under it.
  if (bytes > limits.maxCodecBytes) {
    return Error::limit("image: decoding needs a buffer of more than the " +
                        mib(limits.maxCodecBytes) + " allowed");
  }
  return {};
}

}  // namespace sw::image
