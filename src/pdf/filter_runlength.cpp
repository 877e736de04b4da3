#include <algorithm>

#include "pdf/filter_stages.h"

namespace sw::pdf {

Result<std::string> runLengthDecode(std::string_view in, uint64_t limit) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    const unsigned length = static_cast<unsigned char>(in[i++]);
    if (length == 128) break;  // end of data
    // A run cut short by the end of the data keeps what is there, and only
    // that counts against the limit.
    if (length > 128 && i >= in.size()) break;
    const size_t produced = length < 128 ? std::min<size_t>(length + 1, in.size() - i) : 257 - length;
    if (out.size() + produced > limit) return overLimit("RunLengthDecode", limit);
    if (length < 128) {
      out.append(in.substr(i, produced));
      i += produced;
    } else {
      out.append(produced, in[i++]);
    }
  }
  return out;
}

std::string runLengthEncode(std::string_view in) {
  std::string out;
  size_t i = 0;
  while (i < in.size()) {
    size_t run = 1;
    while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
    if (run >= 2) {
      out.push_back(static_cast<char>(257 - run));
      out.push_back(in[i]);
      i += run;
      continue;
    }
    // A literal run lasts until two equal bytes begin a repeat.
    size_t n = 1;
    while (i + n < in.size() && n < 128 &&
           !(i + n + 1 < in.size() && in[i + n] == in[i + n + 1]))
      ++n;
    out.push_back(static_cast<char>(n - 1));
    out.append(in.substr(i, n));
    i += n;
  }
  out.push_back(static_cast<char>(128));
  return out;
}

}  // namespace sw::pdf
