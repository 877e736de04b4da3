// StagedFile: the crash-safe sequence of an output, over the system calls of
// staged_file_os.h.
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "base/ascii.h"
#include "marking/fitted_name.h"
#include "marking/staged_file.h"
#include "platform/fs.h"
#include "platform/signals.h"
#include "platform/staged_file_os.h"

namespace sw::marking {

using platform::syncFolderOf;
namespace staged = platform::staged;
namespace {

constexpr size_t kBufferSize = 1 << 16;
constexpr std::string_view kTempMark = ".sealwick-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr size_t kTempDigits = 8;
// A name is taken only by a leftover or a file made in between; a few fresh
// draws get past any of them.
constexpr int kTempTries = 16;
// The mark (platform::FileMark) of every temporary file of ours.
constexpr std::string_view kTempFileMark = "sealwick temporary";

std::string tempNameFor(const std::string& namedAfter) {
  // Seeded once from the system's entropy: two bots draw different names.
  thread_local std::mt19937 draw{std::random_device{}()};
  const std::string suffix = std::string(kTempMark) + hexDigits(static_cast<uint32_t>(draw()));
  return fittedName(namedAfter, suffix + std::string(kTempSuffix));
}

}  // namespace

bool isStagedTempName(std::string_view name) {
  const size_t tail = kTempMark.size() + kTempDigits + kTempSuffix.size();
  if (name.size() <= tail || !name.ends_with(kTempSuffix)) return false;
  const std::string_view mark = name.substr(name.size() - tail);
  if (!mark.starts_with(kTempMark)) return false;
  for (char c : mark.substr(kTempMark.size(), kTempDigits)) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
}

bool removeStaleTemp(const std::string& path) {
  return staged::removeIfUnheld(path, kTempFileMark) != staged::Sweep::foreign;
}

StagedFile::StagedFile(std::string finalPath, std::string namedAfter, Final final)
    : finalPath_(std::move(finalPath)), namedAfter_(std::move(namedAfter)), final_(final) {}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : finalPath_(std::move(other.finalPath_)),
      namedAfter_(std::move(other.namedAfter_)),
      tempPath_(std::exchange(other.tempPath_, {})),
      final_(other.final_),
      state_(std::exchange(other.state_, State::discarded)),
      fd_(std::exchange(other.fd_, staged::kNoFile)),
      registration_(std::exchange(other.registration_, -1)),
      buffer_(std::move(other.buffer_)) {}

StagedFile::~StagedFile() { discard(); }

Error StagedFile::stillOpen(std::string_view what) const {
  if (state_ == State::open) return {};
  return Error::internal(std::string(what) + " " + finalPath_ + ": the output was " +
                         (state_ == State::committed ? "committed already" : "discarded"));
}

Error StagedFile::create() {
  if (!tempPath_.empty()) return {};
  Error last;
  for (int i = 0; i < kTempTries; ++i) {
    std::string name = tempNameFor(namedAfter_);
    // Registered before it exists, so a stop in between cannot leave it.
    registration_ = platform::addPendingTemp(name.c_str());
    Result<int> file = staged::createLocked(name, finalPath_, kTempFileMark);
    if (file) {
      fd_ = *file;
      tempPath_ = std::move(name);
      buffer_.reserve(kBufferSize);
      return {};
    }
    unregister();
    last = file.error();
    if (!last.isBusy()) return last;
  }
  return Error::io(last.text());
}

void StagedFile::unregister() {
  platform::clearPendingTemp(std::exchange(registration_, -1));
}

void StagedFile::discard() {
  if (state_ != State::open) return;
  state_ = State::discarded;
  buffer_.clear();
  if (tempPath_.empty()) return;
  staged::discard(std::exchange(fd_, staged::kNoFile), tempPath_);
  unregister();
  tempPath_.clear();
}

Error StagedFile::fail(Error e) {
  discard();
  return e;
}

Error StagedFile::flush() {
  Error e = staged::writeAll(fd_, buffer_, finalPath_);
  buffer_.clear();
  return e;
}

Error StagedFile::write(std::string_view bytes) {
  if (Error e = stillOpen("write")) return e;
  if (Error e = create()) return fail(std::move(e));
  if (buffer_.size() + bytes.size() > kBufferSize) {
    if (Error e = flush()) return fail(std::move(e));
    if (bytes.size() >= kBufferSize) {
      if (Error e = staged::writeAll(fd_, bytes, finalPath_)) return fail(std::move(e));
      return {};
    }
  }
  buffer_.append(bytes);
  return {};
}

Error StagedFile::commit() {
  if (Error e = stillOpen("commit")) return e;
  if (Error e = create()) return fail(std::move(e));  // an empty output is a file all the same
  if (Error e = flush()) return fail(std::move(e));
  // On disk before the rename: otherwise a power cut can leave an empty file
  // under the final name while the source is already done.
  if (Error e = staged::flushToDisk(fd_, finalPath_)) return fail(std::move(e));
  // Closed by the rename whether it succeeds or not.
  const int file = std::exchange(fd_, staged::kNoFile);
  if (Error e = staged::closeAndRename(file, tempPath_, finalPath_, final_ == Final::replace)) {
    return fail(std::move(e));
  }
  state_ = State::committed;
  unregister();
  tempPath_.clear();
  return syncFolderOf(finalPath_);
}

}  // namespace sw::marking
