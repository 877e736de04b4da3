// Marking one picture file.
#pragma once

#include <string>

#include "base/error.h"

namespace sw::marking {

// Reads the picture at `src`, blends the marker box into its top-left corner
// and writes it to `dest` (PNG when the content was PNG, else JPEG), then
// renames `src` to its done name; when `dest` names `src` the marked picture
// goes straight to the done name instead (markThrough). Empty on success; on
// failure no finished picture was written, `src` keeps its name and an
// existing `dest` is unchanged.
Error markImage(const std::string& src, const std::string& dest);

}  // namespace sw::marking
