// An output staged under a temporary name of its own, and the sweep of the
// temporaries that crashed runs left.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace sw::marking {

// An output written under a temporary name and moved to its final name only
// when complete, so a failure never leaves a half-written or emptied file.
// The temporary name is its own: NAMEDAFTER.sealwick-XXXXXXXX.tmp with eight
// random hex digits (NAMEDAFTER cut where the whole would not fit), created
// exclusively without following links, marked as ours and locked while it
// is written, so no user file and no other bot's file is ever
// touched. Nothing is created before the first write. While it exists, its
// name is registered for removal when a signal stops the process (eight
// staged files at once at most; one past them is left to the next run's
// sweep). Errors name the final path.
//
// It is open until it is committed or discarded, and then takes no more
// writes and no second commit: both fail without touching any file. A write
// or commit that fails discards it (the temporary file goes), so a half
// output can never be committed.
class StagedFile {
 public:
  enum class Final { replace, keepExisting };
  // `final` says whether commit may replace an existing `finalPath`.
  StagedFile(std::string finalPath, std::string namedAfter, Final final = Final::replace);
  StagedFile(StagedFile&& other) noexcept;  // `other` is left discarded
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();  // discards it unless committed

  // Appends bytes through a 64 KiB buffer.
  Error write(std::string_view bytes);
  // Writes out the buffer, flushes the file to disk once (fsync; Windows:
  // FlushFileBuffers), renames it to the final name and flushes that folder,
  // so the output is on disk before anyone acts on it; then closes it.
  Error commit();
  // The temporary name, empty while none is created.
  const std::string& tempPath() const { return tempPath_; }

 private:
  enum class State { open, committed, discarded };

  Error stillOpen(std::string_view what) const;
  Error create();
  Error flush();
  Error fail(Error e);
  void discard();
  void unregister();

  std::string finalPath_;
  std::string namedAfter_;
  std::string tempPath_;
  Final final_;
  State state_ = State::open;
  int fd_ = -1;
  int registration_ = -1;  // with platform::addPendingTemp
  std::string buffer_;
};

// True for a name StagedFile gives its temporary files.
bool isStagedTempName(std::string_view name);

// Removes a temporary file of StagedFile's that no live process holds: the
// leftover of a crashed run. One still being written is left alone, and so
// is a file named like one that does not bear our mark: false for such a
// file, which is not ours.
bool removeStaleTemp(const std::string& path);

}  // namespace sw::marking
