// A JPEG decoded a few rows at a time into working-picture pixels, for
// callers that never hold the whole picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "image/limits.h"

namespace sw::image {

class JpegRows {
 public:
  // Reads the header and starts decoding `bytes`, which must outlive the
  // reader. Fails as decode() would for a picture it cannot take, with the
  // bounds of a picture that flows in bands (the width, the pixels).
  static Result<JpegRows> open(std::string_view bytes, const Limits& limits);

  JpegRows(JpegRows&&) noexcept;
  JpegRows& operator=(JpegRows&&) noexcept;
  ~JpegRows();

  uint32_t width() const;
  uint32_t height() const;

  // Decodes the next `count` rows into `out`, width * 4 bytes a row, packed.
  // The read that reaches the last row also checks the rest of the file.
  // After a failure every later read fails.
  Error read(uint8_t* out, uint32_t count);

 private:
  struct Decoder;
  explicit JpegRows(std::unique_ptr<Decoder> decoder);
  static void readPlanes(Decoder& r, uint8_t* out, uint32_t count);
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace sw::image
