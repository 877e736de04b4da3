#include "platform/marking.h"

namespace sw::platform {

// Enough for a name dropped again every pass for more than a day.
constexpr int kMaxDoneNames = 10000;

Result<std::string> doneName(const std::string& src) {
  for (int n = 1; n <= kMaxDoneNames; ++n) {
    std::string name = src + (n == 1 ? "" : "." + std::to_string(n)) + std::string(kDoneSuffix);
    // First, as a name too long to exist also reads as taken; and the later
    // names are only longer.
    if (Error e = checkNameFits(name)) return Error::fail("cannot mark done: " + e.text());
    if (!nameTaken(name)) return name;
  }
  const std::string suffix(kDoneSuffix);
  return Error::fail("cannot mark done: " + src + suffix + " to " + src + "." +
                     std::to_string(kMaxDoneNames) + suffix + " all exist");
}

Error markThrough(const std::string& src, const std::string& dest,
                  const std::function<Error(StagedFile&)>& write) {
  Result<std::string> done = doneName(src);
  if (!done) return done.error();
  // The same file under another name must take the in-place route, or the
  // output would replace the source under a pending name.
  const bool inPlace = dest.empty() || sameFile(src, dest);
  Result<StagedFile> out =
      inPlace ? StagedFile::create(*done, src + ".tmp", StagedFile::Final::keepExisting)
              : StagedFile::create(dest, dest + ".tmp");
  if (!out) return out.error();
  if (Error e = write(*out)) return e;
  if (Error e = out->commit()) return e;
  // The output is on disk under its final name. A crash before the next step
  // leaves the source pending, to be marked again; in place the first done
  // file then stays beside the next one, both stamped once.
  return inPlace ? removeFile(src) : renameNoReplace(src, *done);
}

}  // namespace sw::platform
