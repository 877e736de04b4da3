#include "marking/done_step.h"

#include <utility>

#include "marking/fitted_name.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace sw::marking {

using platform::HeldFile;

namespace {

// Enough for a name dropped again every pass for more than a day.
constexpr int kMaxDoneNames = 10000;

// The mark of a claim: its route, then the original's name and its done
// name (names hold no "/" on any system).
constexpr std::string_view kInPlaceMark = "sealwick claim in place/";
constexpr std::string_view kToDestMark = "sealwick claim/";

// SRC for n = 1, else SRC.n: the done name without its suffix.
std::string numbered(const std::string& src, int n) {
  return n == 1 ? src : src + "." + std::to_string(n);
}

std::string claimOf(std::string_view done) {
  done.remove_suffix(kDoneSuffix.size());
  return fittedName(done, kClaimSuffix, "~" + nameTag(platform::lastElement(done)));
}

std::string claimMark(bool inPlace, const std::string& src, const std::string& done) {
  return std::string(inPlace ? kInPlaceMark : kToDestMark) +
         std::string(platform::lastElement(src)) + "/" + std::string(platform::lastElement(done));
}

// A name read from a mark: one element, never a way out of its folder.
bool plainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         platform::lastElement(name).size() == name.size();
}

// `error` with what it leaves behind said after its text: a file of ours
// that a later pass finishes or removes, once it can. Never busy then, as
// a file is left.
Error leaving(const Error& error, const std::string& left) {
  const ErrorKind kind = error.isBusy() ? ErrorKind::io : error.kind();
  return Error::of(kind, error.text() + " (left behind: " + left + ")");
}

// Back under its own name after `error`, which says so when the claim stays
// for a later pass to finish.
Error giveBack(HeldFile& source, const std::string& src, const Error& error) {
  if (source.moveTo(src)) return leaving(error, source.path());
  source.unmark();
  (void)platform::syncFolderOf(src);
  return error;
}

// Renames the held source to its claim, or says why it stays: busy when its
// name now names another file or it changed since it was read.
Error claimSource(HeldFile& source, const std::string& claim, const std::string& mark) {
  const std::string src = source.path();
  if (Error e = source.unchanged()) return e;  // written to since it was read
  // Without a mark (a file system that keeps none) a claim that a crash
  // leaves is not recognised and waits for the user.
  const bool marked = source.mark(mark);
  if (Error e = source.moveTo(claim)) {
    if (marked) source.unmark();
    return e;
  }
  // Under our name nobody opens it anew: what it holds now is what stays.
  if (Error e = source.unchanged()) return giveBack(source, src, e);
  if (Error e = platform::syncFolderOf(claim)) return leaving(e, claim);
  return {};
}

}  // namespace

Result<std::string> doneName(const std::string& src) {
  for (int n = 1; n <= kMaxDoneNames; ++n) {
    std::string name = numbered(src, n) + std::string(kDoneSuffix);
    // Later names are only longer, and a name too long to exist must not
    // read as taken.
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
  std::string temp;  // the output's temporary
  Error staged = [&] {
    StagedFile out = inPlace ? StagedFile(*done, src, StagedFile::Final::keepExisting)
                             : StagedFile(dest, dest);
    Error e = write(*source, out);
    temp = out.tempPath();
    // A crash from here on leaves the claim, which a later pass finishes.
    if (!e) e = claimSource(*source, claimOf(*done), claimMark(inPlace, src, *done));
    if (!e) {
      e = out.commit();
      if (e) e = giveBack(*source, src, e);
    }
    return e;
  }();  // an output not committed is removed here
  if (staged && !temp.empty() && platform::nameTaken(temp)) staged = leaving(staged, temp);
  if (staged) return staged;
  if (!inPlace) {
    // The output is on disk under its final name; the source becomes done.
    if (Error e = source->moveTo(*done)) return leaving(e, source->path());
    if (Error e = platform::syncFolderOf(*done)) return e;
    source->unmark();
    return {};
  }
  // The stamped copy stands under the done name: the original goes, unless
  // a writer that held it open changed it meanwhile; then it is kept and
  // marked again.
  if (Error e = source->unchanged()) return giveBack(*source, src, e);
  if (Error e = source->remove()) return leaving(e, source->path());
  return platform::syncFolderOf(*done);
}

bool isClaimName(std::string_view name) {
  return name.size() > kClaimSuffix.size() && name.ends_with(kClaimSuffix);
}

ClaimFinish finishClaim(const std::string& claimPath) {
  // Held, so that a bot still at work on it is left to finish.
  Result<HeldFile> held = HeldFile::open(claimPath, HeldFile::Hold::exclusive);
  if (!held) return {};
  const platform::FileMark mark = platform::readMark(claimPath);
  std::string_view rest = mark.value;
  const bool inPlace = rest.starts_with(kInPlaceMark);
  if (mark.state != platform::FileMark::State::present ||
      !(inPlace || rest.starts_with(kToDestMark))) {
    return {{}, true, {}};
  }
  rest.remove_prefix((inPlace ? kInPlaceMark : kToDestMark).size());
  const size_t slash = rest.find('/');
  const std::string_view original = rest.substr(0, slash);
  const std::string_view doneElement = slash == std::string_view::npos ? "" : rest.substr(slash + 1);
  if (!plainName(original) || !plainName(doneElement)) return {{}, true, {}};
  const std::string folder =
      claimPath.substr(0, claimPath.size() - platform::lastElement(claimPath).size());
  const std::string src = folder + std::string(original);
  // In place, a done file beside the claim is its stamped copy.
  if (inPlace && platform::nameTaken(folder + std::string(doneElement))) {
    const Error removed = held->remove();
    if (!removed) (void)platform::syncFolderOf(claimPath);
    return {{}, false, removed.text()};
  }
  // A new file that took the name keeps it, and the claim waits.
  if (const Error moved = held->moveTo(src)) return {{}, false, moved.text()};
  held->unmark();
  (void)platform::syncFolderOf(src);
  return {src, false, {}};
}

}  // namespace sw::marking
