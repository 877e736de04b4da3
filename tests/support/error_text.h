// Error texts wanted in tests, whole or by their start.
#pragma once

#include <string_view>

namespace sw::test {

// True when `text` is `want`, or, for a `want` that ends in "...", when
// `text` starts with what comes before the dots.
inline bool errorTextFits(std::string_view text, std::string_view want) {
  if (want.ends_with("...")) return text.starts_with(want.substr(0, want.size() - 3));
  return text == want;
}

}  // namespace sw::test
