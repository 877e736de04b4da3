/*
 * Presents the input as one contiguous view while reading only the blocks asked for. A source
 * already in memory is passed through; otherwise the constructor reserves address space for the
 * whole file, and upTo() commits and fills missing blocks, recording them in loaded_. The
 * reservation never moves, so earlier views stay valid while the image lives.
 */
#include "pdf/file_image.h"

#include <algorithm>

#include "platform/memory.h"

namespace sw::pdf {
namespace {

constexpr uint64_t kBlock = 16 << 10;

}  // namespace

FileImage::FileImage(std::shared_ptr<const ByteSource> source) : source_(std::move(source)) {
  if (source_->whole.empty() && source_->size > 0) {
    base_ = platform::reserveSparse(static_cast<size_t>(source_->size));
    loaded_.resize(static_cast<size_t>((source_->size + kBlock - 1) / kBlock));
  }
}

FileImage::~FileImage() { platform::releaseSparse(base_, static_cast<size_t>(source_->size)); }

std::string_view FileImage::loaded() const {
  if (!source_->whole.empty() || !base_) return source_->whole;
  return std::string_view(base_, static_cast<size_t>(source_->size));
}

Result<std::string_view> FileImage::upTo(uint64_t offset, uint64_t length) const {
  const uint64_t size = source_->size;
  // Clamped by subtraction, because offset + length could wrap.
  const uint64_t end = offset >= size ? size : offset + std::min(length, size - offset);
  if (!source_->whole.empty() || size == 0)
    return source_->whole.substr(0, static_cast<size_t>(end));
  if (!base_) return Error::internal("pdf: out of address space for the file");
  // Runs of blocks not loaded yet, each read at once.
  for (uint64_t b = offset / kBlock, last = (end + kBlock - 1) / kBlock; b < last;) {
    if (loaded_[static_cast<size_t>(b)]) {
      ++b;
      continue;
    }
    uint64_t runEnd = b;
    while (runEnd < last && !loaded_[static_cast<size_t>(runEnd)]) ++runEnd;
    // In a file of 40000 bytes, upTo(20000, 10000) loads block 1 alone, bytes 16384 to 32768;
    // block 2 would stop at 40000.
    const uint64_t from = b * kBlock, to = std::min(size, runEnd * kBlock);
    if (!platform::commitSparse(base_, static_cast<size_t>(from), static_cast<size_t>(to - from)))
      return Error::internal("pdf: out of memory");
    if (Error e = source_->readAt(from, std::span<char>(base_ + from, static_cast<size_t>(to - from))))
      return e;
    // Marked only after the read succeeded, so a later call tries a failed run again.
    for (; b < runEnd; ++b) loaded_[static_cast<size_t>(b)] = true;
  }
  return std::string_view(base_, static_cast<size_t>(end));
}

}  // namespace sw::pdf
