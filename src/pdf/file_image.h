// The input's bytes at their own offsets, loaded only where the reader looks:
// the objects, the cross-reference data and a little around them. Stream data
// in between is never loaded here; the steps that need it read it from the
// source (stream_data.h). The image lives while the document is read.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"
#include "pdf/lexer.h"

namespace sw::pdf {

class FileImage {
 public:
  explicit FileImage(std::shared_ptr<const ByteSource> source);
  ~FileImage();
  FileImage(const FileImage&) = delete;
  FileImage& operator=(const FileImage&) = delete;

  uint64_t size() const { return source_->size; }
  // The file from its start up to `offset + length` (or its end), of which
  // [offset, offset + length) is loaded; before `offset`, only what earlier
  // calls loaded is the file's. Fails when the source cannot be read.
  Result<std::string_view> upTo(uint64_t offset, uint64_t length) const;
  Result<std::string_view> whole() const { return upTo(0, size()); }
  // The whole file as far as loaded: all of it the file's once whole()
  // succeeded.
  std::string_view loaded() const;

 private:
  std::shared_ptr<const ByteSource> source_;
  char* base_ = nullptr;          // the reservation, unless the source is in memory
  mutable std::vector<bool> loaded_;  // per block
};

// The first window a reader looks at, and how it grows when a token may go on
// beyond it (Lexer::reachedEnd).
inline constexpr uint64_t kFirstWindow = 16 << 10;
inline constexpr uint64_t kWindowGrowth = 8;

// Runs `read` (a Result<T>(Lexer&)) on a lexer at `offset` over a window of
// the image, grown until the lexer stays clear of the window's end or the
// window reaches the file's: what it reads is the file's, never a token cut
// short.
template <class Read>
auto inWindow(const FileImage& image, uint64_t offset, const Read& read) -> decltype(read(std::declval<Lexer&>())) {
  for (uint64_t window = kFirstWindow;; window *= kWindowGrowth) {
    Result<std::string_view> src = image.upTo(offset, window);
    if (!src) return src.error();
    Lexer lex{*src, static_cast<size_t>(offset)};
    auto result = read(lex);
    if (!lex.reachedEnd || src->size() == image.size()) return result;
  }
}

}  // namespace sw::pdf
