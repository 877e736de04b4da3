// The bodies of the fuzz targets, each run on one input: shared by the
// libFuzzer executables (NAME_fuzz) and by the test that replays the inputs
// recorded under tests/crashers/NAME/. A body aborts on a broken invariant;
// every other input must simply return.
#pragma once

#include <cstdlib>
#include <span>
#include <string_view>

namespace sw::fuzz {

struct Target {
  std::string_view name;
  void (*body)(std::string_view input);
};

// Every target, by name.
std::span<const Target> targets();

// Runs target `name` on `input`; false when there is no such target.
bool replay(std::string_view name, std::string_view input);

// Ends the run as a crash, for the fuzzer to record, where an invariant breaks.
inline void check(bool ok) {
  if (!ok) std::abort();
}

#define FUZZ_TARGET(name, body) void body(std::string_view input);
#include "targets.def"
#undef FUZZ_TARGET

}  // namespace sw::fuzz
