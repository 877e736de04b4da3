// A PNG decoded a few rows at a time into working-picture pixels, for
// callers that never hold the whole picture.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "image/limits.h"

namespace sw::image {

class PngRows {
 public:
  // Reads the header of `bytes`, which must outlive the reader. Fails for a
  // picture wider than `limits.maxWidth` or of more than `limits.maxPixels`
  // pixels, and for an interlaced one whose decoded image (which its passes
  // need whole) exceeds `limits.maxPictureBytes`.
  static Result<PngRows> open(std::string_view bytes, const Limits& limits);

  PngRows(PngRows&&) noexcept;
  PngRows& operator=(PngRows&&) noexcept;
  ~PngRows();

  uint32_t width() const;
  uint32_t height() const;
  // False when every pixel is opaque by the file's colour type: no alpha
  // channel and no transparency chunk.
  bool mayBeTranslucent() const;

  // Decodes the next `count` rows into `out`, width * 4 bytes a row, packed.
  // The read that reaches the last row also checks the rest of the file.
  // After a failure every later read fails.
  Error read(uint8_t* out, uint32_t count);

 private:
  struct Decoder;
  explicit PngRows(std::unique_ptr<Decoder> decoder);
  std::unique_ptr<Decoder> decoder_;
};

}  // namespace sw::image
