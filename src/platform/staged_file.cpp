// StagedFile: the crash-safe sequence of an output, over the system calls of
// staged_file_os.h.
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs.h"
#include "platform/signals.h"
#include "platform/staged_file_os.h"

namespace sw::platform {
namespace {
constexpr size_t kBufferSize = 1 << 16;
}

StagedFile::StagedFile(std::string finalPath, std::string tempPath, Final final, int fd)
    : finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)), final_(final), fd_(fd) {
  buffer_.reserve(kBufferSize);
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      tempPath_(std::move(other.tempPath_)),
      final_(other.final_),
      fd_(other.fd_),
      buffer_(std::move(other.buffer_)) {
  other.fd_ = staged::kNoFile;
  other.tempPath_.clear();
}

Result<StagedFile> StagedFile::create(std::string finalPath, std::string tempPath, Final final) {
  // Register before creating, so a stop between the two cannot leave the file.
  setPendingTemp(tempPath.c_str());
  Result<int> file = staged::createExclusive(tempPath, finalPath);
  if (!file) {
    setPendingTemp("");
    return file.error();
  }
  return StagedFile(std::move(finalPath), std::move(tempPath), final, *file);
}

StagedFile::~StagedFile() { discard(); }

void StagedFile::discard() {
  if (tempPath_.empty()) return;
  // The output is thrown away, so how its close went does not matter.
  if (fd_ != staged::kNoFile) (void)staged::close(fd_, finalPath_);
  fd_ = staged::kNoFile;
  staged::remove(tempPath_);
  setPendingTemp("");
  tempPath_.clear();
}

Error StagedFile::flush() {
  Error e = staged::writeAll(fd_, buffer_, finalPath_);
  buffer_.clear();
  return e;
}

Error StagedFile::write(std::string_view bytes) {
  if (fd_ == staged::kNoFile) return Error::fail("write " + finalPath_ + ": file is closed");
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (Error e = flush()) return e;
    if (bytes.size() >= kBufferSize) return staged::writeAll(fd_, bytes, finalPath_);
  }
  buffer_.append(bytes);
  return {};
}

Error StagedFile::commit() {
  if (fd_ == staged::kNoFile) return Error::fail("write " + finalPath_ + ": file is closed");
  if (Error e = flush()) return e;
  // On disk before the rename: otherwise a power cut can leave an empty file
  // under the final name while the source is already done.
  if (Error e = staged::flushToDisk(fd_, finalPath_)) return e;
  const int file = fd_;
  fd_ = staged::kNoFile;
  if (Error e = staged::close(file, finalPath_)) return e;
  if (Error e = final_ == Final::replace ? renameReplace(tempPath_, finalPath_)
                                         : renameNoReplace(tempPath_, finalPath_)) {
    return e;
  }
  setPendingTemp("");
  tempPath_.clear();
  return syncFolderOf(finalPath_);
}

}  // namespace sw::platform
