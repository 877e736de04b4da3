// The libFuzzer entry of one target, named at build time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A target name missing from the table stops the first run.
  sw::fuzz::check(
      sw::fuzz::replay(SEALWICK_FUZZ_TARGET, std::string_view(reinterpret_cast<const char*>(data), size)));
  return 0;
}
