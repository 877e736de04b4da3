#include "marking/mark_image.h"

#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "image/limits.h"
#include "image/mark_picture.h"
#include "marking/done_step.h"

namespace sw::marking {

Error markImage(const std::string& src, const std::string& dest) {
  try {
    const image::Limits limits;
    // Only a regular file of bounded size is read: a pipe or a device named
    // like a picture must neither block the watch cycle nor fill the memory.
    return markThrough(src, dest, limits.maxFileBytes,
                       [&limits](std::string bytes, StagedFile& file) {
                         return image::markPicture(std::move(bytes), limits,
                                                   [&file](std::string_view piece) {
                                                     return file.write(piece);
                                                   });
                       });
  } catch (const std::bad_alloc&) {
    return Error::internal("image: out of memory");
  } catch (const std::exception& e) {
    return Error::internal(std::string("image: ") + e.what());
  }
}

}  // namespace sw::marking
