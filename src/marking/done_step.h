// The file handling every marking shares, pictures and PDFs alike: where the
// output goes, the source's done name, and the order of the steps, chosen so
// that no crash or power cut at any point loses a file or gets one stamped
// twice, and that bots sharing a folder never mark one file twice.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "marking/staged_file.h"
#include "platform/fs.h"

namespace sw::marking {

// Every done name ends in it, so the watch cycle skips done files.
inline constexpr std::string_view kDoneSuffix = ".marked";
// A source waits under its claim name from the moment its output is ready
// until it is done: its done name with this instead of ".marked"
// (report.pdf.sealwick-claim for report.pdf.marked), or, where that is too
// long for the folder, the done name cut and tagged with its hash. A claim
// bears our mark (platform::FileMark) naming the original and its done name,
// by which it is told from a user's file of the same name.
inline constexpr std::string_view kClaimSuffix = ".sealwick-claim";

// The first of SRC.marked, SRC.2.marked, SRC.3.marked ... that is not taken,
// neither itself nor by its claim, so an earlier done file is never replaced.
// Fails when that name is too long for the folder, or when the first 10,000
// are all taken.
Result<std::string> doneName(const std::string& src);

// The source's bytes in, the output out: fills `out` from `bytes`.
using MarkWrite = std::function<Error(std::string bytes, StagedFile& out)>;
// The same for a job that reads the held source itself, where it needs to,
// up to the end of its writing.
using MarkFromSource = std::function<Error(platform::HeldFile& source, StagedFile& out)>;

// Marks `src` into `dest`. The source is held first (HeldFile, exclusive):
// while another program still writes it or another bot holds it, the result
// is busy and nothing is touched. Then its content (at most `maxBytes`) goes
// to `write`. Before anything is committed the source is renamed to its
// claim, and only if the name still names the file that was read and it did
// not change since: a file renamed over it, or written to, keeps its name
// and is marked in a later pass (busy), and the output is discarded. Empty on
// success; on failure `src` keeps its name and content and an existing
// `dest` is unchanged.
//
// To `dest` (the normal route): the staged output is renamed over DEST, the
// folder flushed, then the claim renamed to its done name and its folder
// flushed. In place (`dest` empty or the same file as `src`): the output is
// renamed to the done name, and the claim removed, the folder flushed after
// each step. Stamped content never stands under a pending name, nor a
// pending original beside its own done file.
Error markThrough(const std::string& src, const std::string& dest, uint64_t maxBytes,
                  const MarkWrite& write);
// The same, with the source handed to `write` held and unread.
Error markThrough(const std::string& src, const std::string& dest, const MarkFromSource& write);

// True for a name that may be a claim (see kClaimSuffix).
bool isClaimName(std::string_view name);

// What finishing a claim found.
struct ClaimFinish {
  std::string original;  // the original's path when it got its name back
  bool foreign = false;  // named like a claim, but not one of ours: left alone
  std::string left;      // why a claim of ours that nobody holds stays
};

// Finishes a marking that a crash or power cut interrupted, as found by the
// claim it left: in place, when its done file was written, the claim is
// removed; otherwise the original gets its name back, to be marked at once.
// A claim that a live process holds is left alone, and so is a file without
// our mark, whatever its name.
//
// markThrough says in its error, "(left behind: NAME)", a claim or output
// temporary it could not give back or remove.
ClaimFinish finishClaim(const std::string& claimPath);

}  // namespace sw::marking
