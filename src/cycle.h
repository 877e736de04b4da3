// The watch cycle: one pass over every task, and the status text it leaves.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "marking/done_step.h"
#include "platform/fs.h"
#include "run_context.h"
#include "tasks.h"

namespace sw {

inline constexpr long kPauseMilliseconds = 10000;  // after each pass, from its end
using marking::kDoneSuffix;

// The example task list could not be written into the working folder: says
// so in the status and the event log.
void sayWorkingFolderProblem(RunContext& run, const Error& error);

// The marking operations a pass calls. Both may be given `dest` equal to
// `src`, and both make their source done themselves on success. markPDF
// adds to `notes` what the event log should say beyond the outcome.
struct Markers {
  std::function<Error(const std::string& src, const std::string& dest)> markImage;
  std::function<Error(const std::string& src, const std::string& dest, const std::string& text,
                      double opacity, std::vector<std::string>* notes)>
      markPDF;
};
// markImage and markPDF of the marking layer, the latter keeping its fonts
// in `fonts` when given.
Markers realMarkers(pdfstamp::FontCache* fonts = nullptr);

// The extension of `path`, lower-cased: from the last "." after the last "/"
// or "\" to the end; empty when the last element has no ".".
std::string lowerExtension(std::string_view path);

// A file whose marking failed and was said: while it stays this version
// and fails alike, its failure is not said again.
struct SaidFailure {
  platform::FileVersion version;
  ErrorKind kind = ErrorKind::none;
  std::string text;
  bool listed = true;  // seen by the current pass
};

// A task whose source folder takes no renames: why, and the temporary of
// the probe that found it when that could not be removed.
struct Unrenamable {
  std::string problem;
  std::string leftover;
};

// What one pass leaves for the next: the problem last said of each task
// that cannot run, so that each is said once and again only when it
// changes, the tasks whose source folder takes no renames, the notes said
// once in a run (files named like ours that were left alone, claims that
// could not be finished), and the files waiting on an error (forgotten once
// a pass no longer lists them).
struct CycleMemory {
  std::map<std::string, std::string> taskProblems;  // by task, its fields joined
  std::map<std::string, Unrenamable> unrenamable;   // by task, as above
  std::set<std::string> notesSaid;
  std::map<std::string, SaidFailure> failures;  // by source and output, tab between
};

// One pass: for each task, creates DestDir, lists SrcDir in byte order of
// the names and marks every file that is not done yet, announcing each in
// the run's status. Nothing here fails; each file's outcome is its status
// (a failure said before, of a file that has not changed since, is tried
// again without a word), and a task that cannot run (no source folder, a
// destination that cannot be made, a source folder where files cannot be
// renamed) says why in the status and the event log. Such a source folder
// shows itself by a failure of the system's while a file is marked; it is
// then probed each pass, and its files are left alone until it takes
// renames again.
void runPass(RunContext& run, const std::vector<Task>& tasks, CycleMemory& memory,
             const Markers& markers = realMarkers());
// The same with a memory of its own.
void runPass(RunContext& run, const std::vector<Task>& tasks,
             const Markers& markers = realMarkers());

}  // namespace sw
