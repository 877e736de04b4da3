// The number of a task's opacity field, in the grammar users know from
// scripting languages' float literals.
#pragma once

#include <optional>
#include <string_view>

namespace sw {

// The number at the start of an opacity field, or nothing when it does not
// scan: decimal or hexadecimal floats with "_" between digits, "inf", "nan",
// and a lower-case "p" as a power of two after a decimal number.
std::optional<double> scanOpacity(std::string_view field);

}  // namespace sw
