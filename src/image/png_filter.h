// PNG row bytes from working-picture rows: RGB, or RGBA turned back to
// straight alpha; each row's filter chosen by the smallest sum of its bytes
// read as signed.
#pragma once

#include <cstdint>
#include <vector>

namespace sw::image {

// Fills `out` with `count` rows, each its filter type byte and the filtered
// bytes (1 + width * (rgba ? 4 : 3) bytes a row). `pixels` holds the row
// above the first one (read only when not `top`, the picture's first row),
// then the `count` rows, as working-picture pixels (width * 4 bytes a row).
// The first row is filtered against the row above, so that the rows come out
// the same however a picture is cut into runs of rows. `scratch` is resized
// to the rows the filter works in; keep it for the next call.
void filterRows(const uint8_t* pixels, uint32_t width, uint32_t count, bool rgba, bool top,
                std::vector<uint8_t>& scratch, uint8_t* out);

}  // namespace sw::image
