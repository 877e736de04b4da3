// Where a writer's output goes: a file (through a StagedFile) or memory.
#pragma once

#include <functional>
#include <string_view>

#include "base/error.h"

namespace sw {

// Takes the next bytes of the output; the first failed Error ends the writing.
using ByteSink = std::function<Error(std::string_view)>;

}  // namespace sw
