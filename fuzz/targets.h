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

void pdfTarget(std::string_view input);
void imageTarget(std::string_view input);
void tasksTarget(std::string_view input);
void flateTarget(std::string_view input);
void lzwTarget(std::string_view input);
void asciiHexTarget(std::string_view input);
void ascii85Target(std::string_view input);
void runLengthTarget(std::string_view input);
void predictorTarget(std::string_view input);
void securityTarget(std::string_view input);
void fontTarget(std::string_view input);

}  // namespace sw::fuzz
