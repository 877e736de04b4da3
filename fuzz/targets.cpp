#include "targets.h"

namespace sw::fuzz {

std::span<const Target> targets() {
  static constexpr Target kTargets[] = {
      {"pdf", pdfTarget},
      {"image", imageTarget},
      {"tasks", tasksTarget},
      {"filter_flate", flateTarget},
      {"filter_lzw", lzwTarget},
      {"filter_ascii_hex", asciiHexTarget},
      {"filter_ascii85", ascii85Target},
      {"filter_run_length", runLengthTarget},
      {"filter_predictor", predictorTarget},
      {"security", securityTarget},
      {"font", fontTarget},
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
