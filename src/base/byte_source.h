// Where a reader's input comes from: a file held open, or bytes in memory.
// The mirror of ByteSink: a reader asks for the bytes it needs when it needs
// them, so that memory follows what it holds, not the input's size.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace sw {

struct ByteSource {
  uint64_t size = 0;
  // Fills `out` with the bytes at `offset` (offset + out.size() <= size); an
  // error when they cannot be read, busy when the input changed meanwhile.
  std::function<Error(uint64_t offset, std::span<char> out)> readAt;
  // The whole input when it is in memory already; empty otherwise.
  std::string_view whole;
};

// A source over bytes in memory, which it keeps alive.
inline std::shared_ptr<const ByteSource> memorySource(std::shared_ptr<const std::string> bytes) {
  auto source = std::make_shared<ByteSource>();
  source->size = bytes->size();
  source->whole = *bytes;
  source->readAt = [bytes](uint64_t offset, std::span<char> out) {
    bytes->copy(out.data(), out.size(), static_cast<size_t>(offset));
    return Error{};
  };
  return source;
}

}  // namespace sw
