// HeldFile's parts that are the same on every system; the system calls are
// in fs_posix.cpp and fs_windows.cpp.
#include <utility>

#include "platform/fs.h"

namespace sw::platform {

HeldFile::HeldFile(std::string path, int file, Stamp stamp)
    : path_(std::move(path)), file_(file), stamp_(stamp) {}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::move(other.path_)), file_(other.file_), stamp_(other.stamp_) {
  other.file_ = -1;
}

Error HeldFile::unchanged() const {
  Result<Stamp> now = stampOf(file_, path_);
  if (!now) return now.error();
  if (!(*now == stamp_)) return Error::busy("read " + path_ + ": changed while it was read");
  return {};
}

}  // namespace sw::platform
