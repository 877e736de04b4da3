/*
 * Undoes row prediction in place in the caller's string. unpredict checks the parameters, derives
 * the row and pixel sizes and passes them to the PNG or TIFF routine, which rely on those checks
 * for a row size above zero and shifts in range. Samples are restored from left to right and rows
 * from top to bottom, because the neighbours added must already hold their final values.
 */
#include <cstdlib>

#include "pdf/filter_stages.h"

namespace sw::pdf {
namespace {

Error outOfRange(std::string_view key, int64_t value) {
  return Error::damaged("predictor: /" + std::string(key) + " " + std::to_string(value) +
                        " out of range");
}

uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  // Picks the neighbour (a left, b above, c above left) nearest to a + b - c, with ties going to
  // a, then b. For 10, 20 and 12, p is 18 and the distances are 8, 2 and 6, so b wins.
  return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// PNG filter types per row (RFC 2083 section 6), one type byte before each row.
Error unpredictPng(std::string& data, size_t rowBytes, size_t bpp) {
  auto* d = reinterpret_cast<uint8_t*>(data.data());
  const size_t n = data.size();
  size_t in = 0, out = 0, row = 0;
  for (; in < n; ++row) {
    const uint8_t type = d[in++];
    const size_t len = std::min(rowBytes, n - in);  // a short last row keeps what it has
    uint8_t* cur = d + out;
    // Output drops the type bytes and so stays behind the input, never overwriting unread bytes.
    // Only the last row can be short, so the previous one starts exactly rowBytes back.
    const uint8_t* prev = row > 0 ? cur - rowBytes : nullptr;
    for (size_t j = 0; j < len; ++j) {
      const int x = d[in + j];
      // Neighbours outside the image count as 0.
      const int a = j >= bpp ? cur[j - bpp] : 0;
      const int b = prev ? prev[j] : 0;
      const int c = prev && j >= bpp ? prev[j - bpp] : 0;
      int v;
      switch (type) {
        case 0: v = x; break;
        case 1: v = x + a; break;
        case 2: v = x + b; break;
        // The sum is an int, so 200 and 100 average to 150 with no carry lost.
        case 3: v = x + (a + b) / 2; break;
        case 4: v = x + paeth(a, b, c); break;
        default:
          return Error::damaged("predictor: unknown PNG filter type " + std::to_string(type) +
                                " in row " + std::to_string(row));
      }
      cur[j] = static_cast<uint8_t>(v);
    }
    in += len;
    out += len;
  }
  data.resize(out);
  return {};
}

// TIFF predictor 2: each sample is stored as its difference to the sample of
// the same component to its left (TIFF 6.0 section 14).
void unpredictTiff(std::string& data, size_t rowBytes, int64_t colors, int64_t bpc) {
  auto* d = reinterpret_cast<uint8_t*>(data.data());
  for (size_t start = 0; start < data.size(); start += rowBytes) {
    uint8_t* row = d + start;
    const size_t len = std::min(rowBytes, data.size() - start);
    if (bpc == 8) {
      // The sum wraps at 256: 250 + 10 gives 4.
      for (size_t j = static_cast<size_t>(colors); j < len; ++j) row[j] = static_cast<uint8_t>(row[j] + row[j - static_cast<size_t>(colors)]);
    } else if (bpc == 16) {
      const size_t step = static_cast<size_t>(colors) * 2;
      for (size_t j = step; j + 1 < len; j += 2) {
        // Samples are stored high byte first; the casts below drop any carry beyond 16 bits.
        unsigned v = static_cast<unsigned>((row[j] << 8 | row[j + 1]) + (row[j - step] << 8 | row[j - step + 1]));
        row[j] = static_cast<uint8_t>(v >> 8);
        row[j + 1] = static_cast<uint8_t>(v);
      }
    } else {  // 1, 2 or 4 bits per sample, packed from the high bit
      const unsigned mask = (1u << bpc) - 1;
      const size_t samples = len * 8 / static_cast<size_t>(bpc);
      auto get = [&](size_t i) {
        size_t bit = i * static_cast<size_t>(bpc);
        // At 2 bits per sample, sample 1 starts at bit 2 and is shifted right by 8 - 2 - 2 = 4.
        return (row[bit / 8] >> (8 - bpc - static_cast<int64_t>(bit % 8))) & mask;
      };
      for (size_t i = static_cast<size_t>(colors); i < samples; ++i) {
        unsigned v = (get(i) + get(i - static_cast<size_t>(colors))) & mask;
        size_t bit = i * static_cast<size_t>(bpc);
        int shift = static_cast<int>(8 - bpc - static_cast<int64_t>(bit % 8));
        // Clears only this sample's bits, leaving the others packed in the byte intact.
        row[bit / 8] = static_cast<uint8_t>((row[bit / 8] & ~(mask << shift)) | (v << shift));
      }
    }
  }
}

}  // namespace

Error unpredict(std::string& data, const PredictorParams& p) {
  if (p.predictor == 1) return {};
  // Values 10 to 15 are handled alike, as each row's type byte picks the filter.
  if (p.predictor != 2 && (p.predictor < 10 || p.predictor > 15))
    return Error::damaged("predictor: unknown /Predictor " + std::to_string(p.predictor));
  if (p.colors < 1 || p.colors > 256) return outOfRange("Colors", p.colors);
  const int64_t b = p.bitsPerComponent;
  if (b != 1 && b != 2 && b != 4 && b != 8 && b != 16) return outOfRange("BitsPerComponent", b);
  // Dividing avoids an overflowing product and holds a row to 2^31 bits: 3 colors of 8 bits allow
  // 89478485 columns.
  if (p.columns < 1 || p.columns > (int64_t{1} << 31) / (p.colors * b))
    return outOfRange("Columns", p.columns);
  // Rounded up to whole bytes: 5 columns of 3 one-bit colors are 15 bits, so 2 bytes.
  const size_t rowBytes = static_cast<size_t>((p.colors * b * p.columns + 7) / 8);
  if (p.predictor == 2) {
    unpredictTiff(data, rowBytes, p.colors, b);
    return {};
  }
  const size_t bpp = static_cast<size_t>(std::max<int64_t>(1, (p.colors * b + 7) / 8));
  return unpredictPng(data, rowBytes, bpp);
}

}  // namespace sw::pdf
