// File-system operations used by the watch cycle and the marking code.
// Paths are UTF-8 texts. Failed operations name the operation, the path and
// the operating system's reason: "open in/a.pdf: No such file or directory".
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace sw::platform {

// Whole content of a regular file, read once; anything else fails at once,
// and so does a file of more than `maxBytes` (whole MiB): unread when its
// size says so, else as soon as more than that has been read.
Result<std::string> readFile(const std::string& path, uint64_t maxBytes = UINT64_MAX);

// Reads a regular file in pieces of at most 64 KiB, handing each to `sink`
// until it returns false or the file ends. Anything but a regular file (a
// folder, a pipe, a device) fails without blocking, so no read can hang.
Error readChunks(const std::string& path, const std::function<bool(std::string_view)>& sink);

// Creates `path` with bits 0644 holding `bytes`. Fails when the path exists
// (also as a dangling link); a partly written file is removed again.
Error createNewFile(const std::string& path, std::string_view bytes);

struct DirEntry {
  std::string name;
  bool isDir = false;  // a link to a folder is not a folder here
};

// Entries directly inside `dir`, without "." and "..", in no particular order.
// Entries read before a failure are kept; a folder that cannot be opened gives
// none, and its error ("open DIR: reason") in `failure` where one is given.
std::vector<DirEntry> listDir(const std::string& dir, Error* failure = nullptr);

// Creates `dir` and its missing parents with bits 0755. Fails with the first
// folder that could not be made and why ("mkdir out: Permission denied"), or
// when a file that is no folder has the name.
Error makeDirs(const std::string& dir);

// Renames `from` to `to`, replacing a file of that name. Windows: MoveFileExW
// with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH.
Error renameReplace(const std::string& from, const std::string& to);

// Renames `from` to `to` only while no entry (not even a dangling link) has
// the name `to`; otherwise fails and changes nothing. Windows: MoveFileExW
// with MOVEFILE_WRITE_THROUGH only.
Error renameNoReplace(const std::string& from, const std::string& to);

// Removes a file (a link itself, never its target).
Error removeFile(const std::string& path);

// Makes the entries of the folder that holds `path` durable (creations,
// renames and removals in it survive a power cut). POSIX: fsync of the
// folder; Windows: nothing to do, as renames there are made with
// MOVEFILE_WRITE_THROUGH.
Error syncFolderOf(const std::string& path);

// Empty when the last element of `path` is short enough for its folder's
// file system (POSIX: pathconf _PC_NAME_MAX bytes; Windows: 255 UTF-16 units
// and the whole-path limit); otherwise says so, naming the path and both
// lengths. A folder that cannot be asked is no failure here.
Error checkNameFits(const std::string& path);

// True when an entry of that name exists, a dangling link included, or when
// the system cannot tell.
bool nameTaken(const std::string& path);

// Size in bytes of the file at `path`, following links.
Result<uint64_t> fileSize(const std::string& path);

// Size and modification time of the file at `path`, following links: by
// these a later look tells whether the file changed.
struct FileVersion {
  uint64_t size = 0;
  int64_t modified = 0;  // system units, compared only
  bool operator==(const FileVersion&) const = default;
};
Result<FileVersion> fileVersion(const std::string& path);

enum class PathState { missing, exists, unknown };
// Status of `path`, following links: missing only when the system says so.
PathState pathState(const std::string& path);

// True when both paths name one existing file (same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// This program's mark on a file it made or renamed, by which its own names
// are told from users' files named alike (Linux: the extended attribute
// user.sealwick; Windows: the stream NAME:sealwick). `unsupported` where
// the file system keeps no marks; a link is never read through.
struct FileMark {
  enum class State { present, absent, unsupported };
  State state = State::absent;
  std::string value;  // at most kMaxMarkBytes
};
inline constexpr size_t kMaxMarkBytes = 1024;
FileMark readMark(const std::string& path);

// A file opened for reading while the marking of it runs. Open fails busy
// (Error::busy, nothing to show) while the file is not ready: another
// program still has it open for writing (Linux: a read lease is refused;
// Windows: an open without write sharing fails), or, where that cannot be
// known, it was modified within the last 2 seconds; with `exclusive`, also
// while another process holds it, and when the name no longer names the file
// that was locked. The lock (flock; Windows: LockFileEx) dies with the
// process. An exclusive hold on Windows shares no deleting either, so that
// nobody renames, replaces or removes the file while it is marked. Other
// failures are the file's errors, as readFile gives them.
class HeldFile {
 public:
  enum class Hold { shared, exclusive };
  static Result<HeldFile> open(const std::string& path, Hold hold);
  HeldFile(HeldFile&& other) noexcept;
  HeldFile& operator=(HeldFile&&) = delete;
  HeldFile(const HeldFile&) = delete;
  ~HeldFile();

  // The whole content, at most `maxBytes` (as readFile); busy when the file
  // changed while it was read.
  Result<std::string> read(uint64_t maxBytes);
  // Hands the content to `sink` in pieces (as readChunks); busy when the
  // file changed while it was read.
  Error readChunks(const std::function<bool(std::string_view)>& sink);
  // Fills `out` with the bytes at `offset`, without moving the file's
  // position; busy when they are no longer there (the file got shorter).
  Error readAt(uint64_t offset, std::span<char> out) const;
  // The size the file had when it was opened.
  uint64_t size() const { return stamp_.size; }
  // Busy when the file's size, modification time or (POSIX) change time is
  // no longer what it was when it was opened.
  Error unchanged() const;

  // Gives the held file the name `to` in the same folder, never replacing
  // an entry there, and only the held file: when its name names another
  // file by now (one renamed over it), that file keeps its name and the
  // result is busy; so it is when the name is gone. Later calls name the
  // file by `to`, and the change time the move sets counts as the file's.
  Error moveTo(const std::string& to);
  // Removes the held file under its present name, which moveTo gave it.
  Error remove();
  // Keeps `value` as the held file's mark (see FileMark); false where the
  // file system keeps none, the file cannot take one, or it changed since
  // it was opened. unmark removes it.
  bool mark(std::string_view value);
  void unmark();
  const std::string& path() const { return path_; }

 private:
  struct Stamp {
    uint64_t size = 0;
    int64_t modified = 0;  // system units, compared only
    int64_t changed = 0;   // POSIX: the change time, which a write that restores the
                           // modification time still moves; Windows: 0
    bool operator==(const Stamp&) const = default;
  };
  HeldFile(std::string path, int file, Stamp stamp);
  static Result<Stamp> stampOf(int file, const std::string& path);
  // Takes the change time our own rename or mark set as the file's.
  void refreshChangeTime();

  std::string path_;
  int file_ = -1;
  Stamp stamp_;
};

}  // namespace sw::platform
