// The file handling every marking shares, pictures and PDFs alike: where the
// output goes, the source's done name, and the order of the steps, chosen so
// that no crash at any point loses a file or gets one stamped twice.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "error.h"
#include "platform/fs.h"

namespace sw::platform {

// Every done name ends in it, so the watch cycle skips done files.
inline constexpr std::string_view kDoneSuffix = ".marked";

// The first of SRC.marked, SRC.2.marked, SRC.3.marked ... that is not taken,
// so an earlier done file is never replaced. Fails when that name is too
// long for the folder, or when the first 10,000 are all taken.
Result<std::string> doneName(const std::string& src);

// Marks `src` into `dest`: `write` fills the staged output, then the output
// is flushed and put in place and `src` becomes done. Empty on success; on
// failure `src` keeps its name and content and an existing `dest` is
// unchanged. The done name is decided (and checked) before anything is
// written.
//
// To `dest` (the normal route): DEST.tmp is written and flushed, renamed over
// DEST, the folder flushed, then SRC renamed to its done name.
// In place (`dest` empty or the same file as `src`): SRC.tmp is written,
// flushed and renamed straight to the done name, the folder flushed, then
// SRC removed. Stamped content never stands under a pending name.
Error markThrough(const std::string& src, const std::string& dest,
                  const std::function<Error(StagedFile&)>& write);

}  // namespace sw::platform
