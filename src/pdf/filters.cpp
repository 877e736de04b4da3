#include "pdf/filters.h"

#include <zlib.h>

namespace sw::pdf {

std::string flateEncode(std::string_view data) {
  uLongf bound = compressBound(static_cast<uLong>(data.size()));
  std::string out(bound, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &bound,
            reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
            Z_DEFAULT_COMPRESSION);
  out.resize(bound);
  return out;
}

}  // namespace sw::pdf
