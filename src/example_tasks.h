// The example task list a first start leaves, in the user's language.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "tasks.h"

namespace sw {

// Writes the example task list in language `lang` when `path` does not
// exist, and makes the example's source folder beside it. A folder of that
// name or an unanswerable query leave everything as it is; a failed write is
// the error returned (the working folder cannot be written).
Error ensureConfig(std::string_view lang, const std::string& path = kTasksFile);

}  // namespace sw
