#include "cycle.h"

#include <algorithm>
#include <charconv>

#include "base/ascii.h"
#include "marking/mark_image.h"
#include "marking/mark_pdf.h"
#include "marking/staged_file.h"
#include "messages.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace sw {
namespace {

// A task as the memory of a pass knows it: its fields joined.
std::string taskKey(const Task& task) {
  return task.name + '\t' + task.srcDir + '\t' + task.destDir;
}

// Keeps `error` as the said failure of the marking `key` at `version`;
// false when just that was said of this version before.
bool isNewFailure(CycleMemory& memory, const std::string& key,
                  const Result<platform::FileVersion>& version, const Error& error) {
  if (!version) {  // cannot tell a change: said every time
    memory.failures.erase(key);
    return true;
  }
  SaidFailure now{*version, error.kind(), error.text()};
  auto [said, added] = memory.failures.try_emplace(key, now);
  if (!added && said->second.version == now.version && said->second.kind == now.kind &&
      said->second.text == now.text) {
    return false;
  }
  said->second = std::move(now);
  return true;
}

// Empty when files can be renamed in `folder`, else why not. Tried as the
// marking needs it, by making a marked temporary of ours there and removing
// it: a check of the mode bits says yes to root on a read-only mount, and no
// check can tell what a network share will refuse. `leftover` is that
// temporary when it could be made but not removed (the sweep removes it
// once it can).
std::string renameProblem(const std::string& folder, std::string& leftover) {
  Error error;
  {
    const std::string named = platform::joinPath(folder, "sealwick-probe");
    marking::StagedFile probe(named, named);
    error = probe.write("");
    leftover = probe.tempPath();
  }  // removed here
  if (!error && !platform::nameTaken(leftover)) leftover.clear();
  if (!error && leftover.empty()) return {};
  return "files cannot be renamed in " + folder + " (" +
         (error ? error.text() : "a file made there cannot be removed") + ")";
}

// Marks one entry that is not a folder and says how it went. A file that is
// not ready (still being written, held by another bot) is left for the next
// pass without a word, and so is a failure said before of a file that has
// not changed since. A new failure of the system's that comes from a source
// folder where nothing can be renamed is the task's: its problem is
// returned instead, and nothing said of the file.
std::string handleEntry(RunContext& run, const Task& task, const std::string& name,
                        const Markers& markers, CycleMemory& memory) {
  const std::string src = platform::joinPath(task.srcDir, name);
  const std::string extension = lowerExtension(src);
  if (src.ends_with(kDoneSuffix)) return {};  // done; case matters here

  std::string before = run.status.lastStatus();
  run.status.setLastStatus(fillMessage(T(run.lang, Msg::proc), {name}));
  const std::string dest = platform::joinPath(task.destDir, name);
  const bool pdf = extension == ".pdf";
  const bool touched = pdf || extension == ".jpg" || extension == ".png" || extension == ".jpeg";
  Error error;
  std::vector<std::string> notes;
  Result<platform::FileVersion> version = platform::FileVersion{};
  const std::string key = src + '\t' + dest;  // a source may go to two tasks' folders
  if (touched) {
    if (const auto said = memory.failures.find(key); said != memory.failures.end()) {
      said->second.listed = true;
    }
    version = platform::fileVersion(src);  // before: a change while marking shows next pass
    error = pdf ? markers.markPDF(src, dest, task.text, task.opacity, &notes)
                : markers.markImage(src, dest);
  }  // any other file counts as done without being touched
  if (error.isBusy() || (error && !isNewFailure(memory, key, version, error))) {
    run.status.setLastStatus(std::move(before));
    return {};
  }
  if (!error) memory.failures.erase(key);
  if (error.kind() == ErrorKind::io) {
    std::string leftover;
    if (std::string problem = renameProblem(task.srcDir, leftover); !problem.empty()) {
      memory.failures.erase(key);
      memory.unrenamable[taskKey(task)] = {problem, std::move(leftover)};
      run.status.setLastStatus(std::move(before));
      return problem;
    }
  }

  run.log.entry(task, src, dest, error, touched, notes);
  run.status.setLastStatus(error ? fillMessage(T(run.lang, Msg::fail), {name, error.text()})
                                 : fillMessage(T(run.lang, Msg::success), {name, name}));
  return {};
}

}  // namespace

void sayWorkingFolderProblem(RunContext& run, const Error& error) {
  run.status.setLastStatus(fillMessage(T(run.lang, Msg::workdir), {error.text()}));
  run.log.note(kTasksFile, "cannot write: " + error.text());
}

Markers realMarkers(pdfstamp::FontCache* fonts) {
  return {marking::markImage,
          [fonts](const std::string& src, const std::string& dest, const std::string& text,
                  double opacity, std::vector<std::string>* notes) {
            return marking::markPDF(src, dest, text, opacity, notes, fonts);
          }};
}

std::string lowerExtension(std::string_view path) {
  const size_t separator = path.find_last_of("/\\");
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (separator != std::string_view::npos && dot < separator)) {
    return {};
  }
  std::string extension(path.substr(dot));
  for (char& c : extension) c = lower(c);
  return extension;
}

namespace {

// Says `note` of the task once in the run.
void sayOnce(RunContext& run, const Task& task, const std::string& note, CycleMemory& memory) {
  if (memory.notesSaid.insert(note).second) run.log.note(task.name, note);
}

// Says once that a file named like one of ours is left alone, as we did not
// make it.
void sayForeign(RunContext& run, const Task& task, const std::string& path, CycleMemory& memory) {
  sayOnce(run, task,
          "left alone: " + path + " is named like a file of sealwick's, but sealwick did not make it",
          memory);
}

// Removes the temporary files that crashed runs left in `dir`; those of a
// live bot stay, and so do users' files named like them.
void sweepTemps(RunContext& run, const Task& task, const std::string& dir,
                const std::vector<platform::DirEntry>& entries, CycleMemory& memory) {
  for (const platform::DirEntry& entry : entries) {
    if (entry.isDir || !marking::isStagedTempName(entry.name)) continue;
    const std::string path = platform::joinPath(dir, entry.name);
    if (!marking::removeStaleTemp(path)) sayForeign(run, task, path, memory);
  }
}

// Says what keeps a task from running, once, and again only when it changes.
void sayProblem(RunContext& run, const Task& task, const std::string& problem,
                CycleMemory& memory) {
  const std::string key = taskKey(task);
  if (problem.empty()) {
    memory.taskProblems.erase(key);
    return;
  }
  std::string& said = memory.taskProblems[key];
  if (said == problem) return;
  said = problem;
  run.status.setLastStatus(fillMessage(T(run.lang, Msg::task), {task.name, problem}));
  run.log.alert(task.name, "cannot run: " + problem, platform::ServiceEvent::warning);
}

// An opacity no stamp can have, with the line of the task list it came from.
std::string opacityProblem(const Task& task) {
  char value[32];
  const auto end = std::to_chars(value, value + sizeof value, task.opacity).ptr;
  std::string problem = "opacity " + std::string(value, end) + " is outside 0 to 1";
  if (task.line > 0) problem += " (" + std::string(kTasksFile) + " line " + std::to_string(task.line) + ")";
  return problem;
}

// The problem of a task whose source folder took no renames, as it stands
// now: empty once it takes them again. The probe is not tried while the
// temporary an earlier one could not remove is still there, so that no
// more are left.
std::string renameProblemNow(const Task& task, CycleMemory& memory) {
  const auto blocked = memory.unrenamable.find(taskKey(task));
  if (blocked == memory.unrenamable.end()) return {};
  Unrenamable& said = blocked->second;
  if (!said.leftover.empty() && platform::nameTaken(said.leftover)) return said.problem;
  said.problem = renameProblem(task.srcDir, said.leftover);
  if (said.problem.empty()) {
    memory.unrenamable.erase(blocked);
    return {};
  }
  return said.problem;
}

void runTask(RunContext& run, const Task& task, CycleMemory& memory, const Markers& markers) {
  // A destination that cannot be made is said here, with its cause; each
  // file into it still shows its own error.
  const Error destination = platform::makeDirs(task.destDir);
  if (task.srcDir.empty()) {  // nothing to list, on any system
    sayProblem(run, task, "no source folder given", memory);
    return;
  }
  if (!(task.opacity >= 0 && task.opacity <= 1)) {  // NaN too: no stamp could be made
    sayProblem(run, task, opacityProblem(task), memory);
    return;
  }
  Error listing;
  std::vector<platform::DirEntry> entries = platform::listDir(task.srcDir, &listing);
  std::string problem = listing ? listing.text() : destination ? destination.text() : "";
  if (problem.empty()) problem = renameProblemNow(task, memory);
  sayProblem(run, task, problem, memory);
  // Until its source folder takes renames, no file of the task is stamped.
  if (memory.unrenamable.contains(taskKey(task))) return;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });  // byte order
  sweepTemps(run, task, task.srcDir, entries, memory);
  if (!platform::sameFile(task.srcDir, task.destDir.empty() ? "." : task.destDir)) {
    sweepTemps(run, task, task.destDir, platform::listDir(task.destDir), memory);
  }
  for (const platform::DirEntry& entry : entries) {
    if (entry.isDir || marking::isStagedTempName(entry.name)) continue;
    std::string name = entry.name;
    if (marking::isClaimName(name)) {
      // A marking that a crash cut short: finished, or its original given
      // back and marked now.
      const std::string claim = platform::joinPath(task.srcDir, name);
      const marking::ClaimFinish finished = marking::finishClaim(claim);
      if (finished.foreign) sayForeign(run, task, claim, memory);
      if (!finished.left.empty()) {
        sayOnce(run, task, "left behind: " + claim + " (" + finished.left + ")", memory);
      }
      if (finished.original.empty()) continue;
      name = platform::lastElement(finished.original);
    }
    if (std::string stop = handleEntry(run, task, name, markers, memory); !stop.empty()) {
      sayProblem(run, task, stop, memory);
      return;
    }
  }
}

}  // namespace

void runPass(RunContext& run, const std::vector<Task>& tasks, CycleMemory& memory,
             const Markers& markers) {
  run.log.beginPass();
  for (auto& [path, failure] : memory.failures) failure.listed = false;
  for (const Task& task : tasks) runTask(run, task, memory, markers);
  std::erase_if(memory.failures, [](const auto& entry) { return !entry.second.listed; });
  run.log.endPass(memory.failures.size());
}

void runPass(RunContext& run, const std::vector<Task>& tasks, const Markers& markers) {
  CycleMemory memory;
  runPass(run, tasks, memory, markers);
}

}  // namespace sw
