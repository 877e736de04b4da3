// A whole JPEG picture at once, through the band reader.
#include "image/decoders.h"
#include "image/jpeg_rows.h"

namespace sw::image {

Result<Picture> decodeJpeg(std::string_view bytes, const Limits& limits) {
  Result<JpegRows> rows = JpegRows::open(bytes, limits);
  if (!rows) return rows.error();
  Result<Picture> picture = newPicture(rows->width(), rows->height(), limits);
  if (!picture) return picture.error();
  if (Error e = rows->read(picture->rgba.data(), picture->height)) return e;
  return picture;
}

}  // namespace sw::image
