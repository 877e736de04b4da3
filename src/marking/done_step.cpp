#include "marking/done_step.h"

#include <utility>

#include "base/ascii.h"
#include "platform/fs.h"

namespace sw::marking {

using platform::HeldFile;

namespace {

// Enough for a name dropped again every pass for more than a day.
constexpr int kMaxDoneNames = 10000;

// SRC for n = 1, else SRC.n: the done name without its suffix.
std::string numbered(const std::string& src, int n) {
  return n == 1 ? src : src + "." + std::to_string(n);
}

std::string claimOf(std::string_view done) {
  done.remove_suffix(kDoneSuffix.size());
  return std::string(done) + std::string(kClaimSuffix);
}

// The original's name of a claim: the claim without its suffix and without
// a number of 2 to 10,000. No source that is marked ends in ".N", as every
// one ends in its kind's extension, so the number is never the source's own.
std::string sourceOfClaim(std::string_view claim) {
  claim.remove_suffix(kClaimSuffix.size());
  const size_t dot = claim.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == claim.size()) return std::string(claim);
  int n = 0;
  for (char c : claim.substr(dot + 1)) {
    if (!isDigit(c) || n > kMaxDoneNames) return std::string(claim);
    n = n * 10 + (c - '0');
  }
  return n >= 2 && n <= kMaxDoneNames && claim[dot + 1] != '0' ? std::string(claim.substr(0, dot))
                                                                : std::string(claim);
}

// Back under its own name after a failure in place; a failure here leaves the
// claim for the next pass to finish.
void giveBack(const std::string& claim, const std::string& src) {
  if (!platform::renameNoReplace(claim, src)) (void)platform::syncFolderOf(src);
}

}  // namespace

Result<std::string> doneName(const std::string& src) {
  for (int n = 1; n <= kMaxDoneNames; ++n) {
    std::string name = numbered(src, n) + std::string(kDoneSuffix);
    // First, as a name too long to exist also reads as taken; and the later
    // names are only longer.
    if (Error e = platform::checkNameFits(name)) {
      return e.withContext("cannot mark done");
    }
    if (!platform::nameTaken(name) && !platform::nameTaken(claimOf(name))) return name;
  }
  const std::string suffix(kDoneSuffix);
  return Error::limit("cannot mark done: " + src + suffix + " to " + src + "." +
                      std::to_string(kMaxDoneNames) + suffix + " all exist");
}

Error markThrough(const std::string& src, const std::string& dest, uint64_t maxBytes,
                  const MarkWrite& write) {
  return markThrough(src, dest, [&](HeldFile& source, StagedFile& out) -> Error {
    Result<std::string> bytes = source.read(maxBytes);
    if (!bytes) return bytes.error();
    return write(std::move(*bytes), out);
  });
}

Error markThrough(const std::string& src, const std::string& dest, const MarkFromSource& write) {
  Result<HeldFile> source = HeldFile::open(src, HeldFile::Hold::exclusive);
  if (!source) return source.error();
  Result<std::string> done = doneName(src);
  if (!done) return done.error();
  // The same file under another name must take the in-place route, or the
  // output would replace the source under a pending name.
  const bool inPlace = dest.empty() || platform::sameFile(src, dest);
  const std::string claim = claimOf(*done);
  if (inPlace) {
    if (Error e = platform::checkNameFits(claim)) {
      return e.withContext("cannot mark done");
    }
  }
  StagedFile out = inPlace ? StagedFile(*done, src, StagedFile::Final::keepExisting)
                           : StagedFile(dest, dest);
  if (Error e = write(*source, out)) return e;
  if (Error e = source->unchanged()) return e;  // written to since it was read

  if (!inPlace) {
    if (Error e = out.commit()) return e;
    // The output is on disk under its final name. A crash before the next
    // step leaves the source pending, to be marked again into the same name.
    if (Error e = platform::renameNoReplace(src, *done)) return e;
    return platform::syncFolderOf(src);
  }
  // A crash from here on leaves the claim, which the next pass finishes:
  // removed beside its done file, given back its name without one.
  if (Error e = platform::renameNoReplace(src, claim)) return e;
  Error e = platform::syncFolderOf(claim);
  if (!e) e = out.commit();
  if (e) {
    giveBack(claim, src);
    return e;
  }
  if (Error removed = platform::removeFile(claim)) return removed;
  return platform::syncFolderOf(claim);
}

bool isClaimName(std::string_view name) {
  return name.size() > kClaimSuffix.size() && name.ends_with(kClaimSuffix);
}

std::string finishClaim(const std::string& claimPath) {
  // Held, so that a bot still at work on it is left to finish.
  Result<HeldFile> held = HeldFile::open(claimPath, HeldFile::Hold::exclusive);
  if (!held) return {};
  std::string done = claimPath.substr(0, claimPath.size() - kClaimSuffix.size());
  done += kDoneSuffix;
  if (platform::nameTaken(done)) {
    if (!platform::removeFile(claimPath)) (void)platform::syncFolderOf(claimPath);
    return {};
  }
  std::string src = sourceOfClaim(claimPath);
  if (platform::renameNoReplace(claimPath, src)) return {};  // a new file took the name: later
  (void)platform::syncFolderOf(src);
  return src;
}

}  // namespace sw::marking
