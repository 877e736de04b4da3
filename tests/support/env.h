// Setting this test program's own environment variables, which the code under
// test reads (on Windows through the system's copy, which this keeps in step).
#pragma once

#include <optional>
#include <string>

namespace sw::test {

// Sets `name` to `value`, or removes it when there is none (on Windows an
// empty value removes it too).
void setEnv(const std::string& name, const std::optional<std::string>& value);

}  // namespace sw::test
