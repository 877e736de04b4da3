/*
 * Builds the table of fuzz targets from targets.def, the list that also declares their bodies in
 * the header, and runs one by name.
 */
#include "targets.h"

namespace sw::fuzz {

std::span<const Target> targets() {
  static constexpr Target kTargets[] = {
#define FUZZ_TARGET(name, body) {#name, body},
#include "targets.def"
#undef FUZZ_TARGET
  };
  return kTargets;
}

bool replay(std::string_view name, std::string_view input) {
  for (const Target& t : targets()) {
    if (t.name == name) {
      t.body(input);
      return true;
    }
  }
  return false;
}

}  // namespace sw::fuzz
