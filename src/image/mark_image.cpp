#include "image/mark_image.h"

namespace sw::image {

Error markImage(const std::string&, const std::string&) { return Error::fail("not supported yet"); }

}  // namespace sw::image
