#include "image/mark_image.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "image/blend.h"
#include "image/decode.h"
#include "image/jpeg_writer.h"
#include "image/png_writer.h"
#include "platform/fs.h"

namespace sw::image {
namespace {

// Only a regular file of bounded size is read: a pipe or a device named like
// a picture must neither block the watch cycle nor fill the memory.
Result<std::string> readSource(const std::string& src, const Limits& limits) {
  std::string bytes;
  bool tooLarge = false, outOfMemory = false;
  Error e = platform::readChunks(src, [&](std::string_view chunk) {
    if (chunk.size() > limits.maxFileBytes - bytes.size()) {
      tooLarge = true;
      return false;
    }
    try {
      bytes.append(chunk);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;  // not thrown through the reader, which holds the file open
      return false;
    }
    return true;
  });
  if (e) return e;
  if (tooLarge) {
    return Error::fail("image: file larger than the " + std::to_string(limits.maxFileBytes >> 20) +
                       " MiB allowed for a picture");
  }
  if (outOfMemory) return Error::fail("image: out of memory");
  return bytes;
}

// The file's bytes are dropped on return, before the writing starts.
Result<Decoded> readPicture(const std::string& src) {
  const Limits limits;
  Result<std::string> bytes = readSource(src, limits);
  if (!bytes) return bytes.error();
  return decode(*bytes, limits);
}

Error mark(const std::string& src, const std::string& dest) {
  Result<Decoded> decoded = readPicture(src);
  if (!decoded) return decoded.error();
  blendMarker(decoded->picture);

  // Written under DEST.tmp and moved over DEST only when complete: a failure
  // leaves an existing DEST (which may be the source itself) as it was.
  Result<platform::StagedFile> file = platform::StagedFile::create(dest, dest + ".tmp");
  if (!file) return file.error();
  ByteSink sink = [&file](std::string_view bytes) { return file->write(bytes); };
  Error written = decoded->format == Format::png ? writePng(decoded->picture, sink)
                                                 : writeJpeg(decoded->picture, sink);
  if (written) return written;
  return file->commit();
}

}  // namespace

Error markImage(const std::string& src, const std::string& dest) {
  try {
    return mark(src, dest);
  } catch (const std::bad_alloc&) {
    return Error::fail("image: out of memory");
  } catch (const std::exception& e) {
    return Error::fail(std::string("image: ") + e.what());
  }
}

}  // namespace sw::image
