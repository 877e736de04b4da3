// POSIX implementation of the file-system operations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/staged_file_os.h"

namespace sw::platform {
namespace {

Error osError(const char* op, const std::string& path, int err) {
  return Error::io(std::string(op) + " " + path + ": " + std::strerror(err));
}

Error writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("write", path, errno);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

Error renameError(const std::string& from, const std::string& to, int err) {
  return Error::io("rename " + from + " " + to + ": " + std::strerror(err));
}

// The folder that holds `path`: "." for a bare name.
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a regular file for reading and fills `st`. Non-blocking, so that a
// pipe or device under a file's name cannot hang the open.
Result<int> openRegularFile(const std::string& path, struct stat& st) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return osError("open", path, errno);
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return Error::io("read " + path + ": not a regular file");
  }
  return fd;
}

// Closes a file descriptor on every way out, an exception included.
struct FdCloser {
  int fd;
  ~FdCloser() { ::close(fd); }
};

// Reads `fd` to its end in 64 KiB pieces, handing each to `sink` until it
// returns false.
Error readPieces(int fd, const std::string& path,
                 const std::function<bool(std::string_view)>& sink) {
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path, errno);
    }
    if (n == 0 || !sink(std::string_view(chunk, static_cast<size_t>(n)))) return {};
  }
}

// The whole content of an open regular file of `size` bytes, at most `maxBytes`.
Result<std::string> readBounded(int fd, uint64_t size, const std::string& path, uint64_t maxBytes) {
  bool tooLarge = size > maxBytes;  // refused before reading
  std::string data;
  if (size > 0 && !tooLarge) {
    data.reserve(static_cast<size_t>(std::min(size, maxBytes)));
    preferHugePages(data.data(), data.capacity());
  }
  if (!tooLarge) {
    if (Error e = readPieces(fd, path, [&](std::string_view piece) {
          tooLarge = piece.size() > maxBytes - data.size();
          if (!tooLarge) data.append(piece);
          return !tooLarge;
        })) {
      return e;
    }
  }
  if (tooLarge) {
    return Error::limit("read " + path + ": larger than the " + std::to_string(maxBytes >> 20) +
                        " MiB allowed");
  }
  return data;
}

bool sameInode(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Takes an exclusive lock on `fd` without waiting; true when held. An NFS
// client lends flock to byte-range locks, which want a file open for
// writing: there the file is opened again read-write for the lock. Where no
// lock can be had at all, there is none to honour.
bool lockExclusive(int& fd, const std::string& path, bool& busy) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  if (errno == EWOULDBLOCK) return busy = true, false;
  if (errno != EBADF) return errno == ENOLCK || errno == EINVAL || errno == EOPNOTSUPP;
  const int writable = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
  if (writable < 0) return true;  // read-only to us: unlocked, as before
  if (::flock(writable, LOCK_EX | LOCK_NB) != 0) {
    busy = errno == EWOULDBLOCK;
    ::close(writable);
    return !busy;
  }
  ::close(fd);
  fd = writable;
  return true;
}

constexpr const char* kMarkAttribute = "user.sealwick";

constexpr int64_t kSettleNanoseconds = 2'000'000'000;

// Whether another process has the file open for writing: a read lease is
// refused exactly then. Where no lease can be had (not the file's owner
// without CAP_LEASE, a network file system), a file modified within the last
// 2 seconds counts as still being written.
bool beingWritten(int fd, const struct stat& st) {
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN) return true;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const int64_t age = (int64_t{now.tv_sec} - st.st_mtim.tv_sec) * 1'000'000'000 +
                      (now.tv_nsec - st.st_mtim.tv_nsec);
  // A time far in the future is a skewed clock, not a writer.
  return age > -kSettleNanoseconds && age < kSettleNanoseconds;
}

}  // namespace

Result<std::string> readFile(const std::string& path, uint64_t maxBytes) {
  struct stat st {};
  Result<int> opened = openRegularFile(path, st);
  if (!opened) return opened.error();
  const FdCloser closer{*opened};
  return readBounded(*opened, static_cast<uint64_t>(st.st_size), path, maxBytes);
}

Error readChunks(const std::string& path, const std::function<bool(std::string_view)>& sink) {
  struct stat st {};
  Result<int> opened = openRegularFile(path, st);
  if (!opened) return opened.error();
  const FdCloser closer{*opened};
  return readPieces(*opened, path, sink);
}

Error createNewFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return osError("open", path, errno);
  Error e = writeAll(fd, bytes, path);
  if (::close(fd) != 0 && !e) e = osError("close", path, errno);
  if (e) ::unlink(path.c_str());
  return e;
}

std::vector<DirEntry> listDir(const std::string& dir, Error* failure) {
  std::vector<DirEntry> entries;
  DIR* d = ::opendir(dir.empty() ? "" : dir.c_str());
  if (d == nullptr) {
    if (failure != nullptr) *failure = osError("open", dir, errno);
    return entries;
  }
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir = ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isDir});
  }
  ::closedir(d);
  return entries;
}

Error makeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return osError("mkdir", part, errno);
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return osError("mkdir", dir, errno);
  if (!S_ISDIR(st.st_mode)) return osError("mkdir", dir, EEXIST);
  return {};
}

Error renameReplace(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return renameError(from, to, errno);
  return {};
}

Error renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return renameError(from, to, errno);
  // A file system without the flag: a hard link cannot replace either.
  if (::link(from.c_str(), to.c_str()) != 0) return renameError(from, to, errno);
  if (::unlink(from.c_str()) != 0) return renameError(from, to, errno);
  return {};
}

Error removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return osError("remove", path, errno);
  return {};
}

Error syncFolderOf(const std::string& path) {
  const std::string folder = folderOf(path);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return osError("open", folder, errno);
  const FdCloser closer{fd};
  // Some file systems cannot flush a folder and say so; their entries are as
  // durable as they will get.
  if (::fsync(fd) != 0 && errno != EINVAL) return osError("fsync", folder, errno);
  return {};
}

Error checkNameFits(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t length = path.size() - (slash == std::string::npos ? 0 : slash + 1);
  errno = 0;
  const long max = ::pathconf(folderOf(path).c_str(), _PC_NAME_MAX);
  if (max < 0 || length <= static_cast<size_t>(max)) return {};
  return Error::limit(path + ": name of " + std::to_string(length) + " bytes, longer than the " +
                      std::to_string(max) + " its folder allows");
}

bool nameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

Result<uint64_t> fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return osError("stat", path, errno);
  return static_cast<uint64_t>(st.st_size);
}

Result<FileVersion> fileVersion(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return osError("stat", path, errno);
  return FileVersion{static_cast<uint64_t>(st.st_size),
                     int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

PathState pathState(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return PathState::exists;
  return (errno == ENOENT || errno == ENOTDIR) ? PathState::missing : PathState::unknown;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {}, sb {};
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

FileMark readMark(const std::string& path) {
  char value[kMaxMarkBytes];
  const ssize_t n = ::lgetxattr(path.c_str(), kMarkAttribute, value, sizeof value);
  if (n >= 0) return {FileMark::State::present, std::string(value, static_cast<size_t>(n))};
  // A link cannot take user attributes: never ours.
  if (errno == ENOTSUP) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return {};
    return {FileMark::State::unsupported, {}};
  }
  return {};  // none, one too long to be ours, or no file
}

// ---- HeldFile ----

HeldFile::~HeldFile() {
  if (file_ >= 0) ::close(file_);
}

Result<HeldFile::Stamp> HeldFile::stampOf(int file, const std::string& path) {
  struct stat st {};
  if (::fstat(file, &st) != 0) return osError("stat", path, errno);
  return Stamp{static_cast<uint64_t>(st.st_size),
               int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec,
               int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec};
}

Result<HeldFile> HeldFile::open(const std::string& path, Hold hold) {
  struct stat st {};
  Result<int> opened = openRegularFile(path, st);
  if (!opened) {
    // Gone since the folder was listed (done by another bot, moved away):
    // nothing to do. A name that is there but cannot be opened is an error.
    struct stat entry {};
    if (hold == Hold::exclusive && ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT) {
      return Error::busy(opened.error().text());
    }
    return opened.error();
  }
  int fd = *opened;
  bool busy = false;
  if (hold == Hold::exclusive) {
    if (!lockExclusive(fd, path, busy)) {
      ::close(fd);
      if (busy) return Error::busy("open " + path + ": held by another process");
      return osError("lock", path, errno);
    }
    // Locked, but perhaps after another bot had finished it and a new file
    // took the name: only the file the name still names is ours to mark.
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0 || !sameInode(named, st)) {
      ::close(fd);
      return Error::busy("open " + path + ": replaced");
    }
  }
  if (beingWritten(fd, st)) {
    ::close(fd);
    return Error::busy("open " + path + ": still being written");
  }
  Result<Stamp> stamp = stampOf(fd, path);
  if (!stamp) {
    ::close(fd);
    return stamp.error();
  }
  return HeldFile(path, fd, *stamp);
}

Result<std::string> HeldFile::read(uint64_t maxBytes) {
  if (::lseek(file_, 0, SEEK_SET) != 0) return osError("read", path_, errno);
  Result<std::string> data = readBounded(file_, stamp_.size, path_, maxBytes);
  if (Error e = unchanged()) return e;
  return data;
}

Error HeldFile::readChunks(const std::function<bool(std::string_view)>& sink) {
  if (::lseek(file_, 0, SEEK_SET) != 0) return osError("read", path_, errno);
  if (Error e = readPieces(file_, path_, sink)) return e;
  return unchanged();
}

Error HeldFile::moveTo(const std::string& to) {
  if (Error e = renameNoReplace(path_, to)) {
    struct stat st {};
    // Removed or moved away meanwhile: nothing of it to mark.
    if (::lstat(path_.c_str(), &st) != 0 && errno == ENOENT) {
      return Error::busy("rename " + path_ + ": gone while it was marked");
    }
    return e;
  }
  // The rename took whatever the name named: the held file, or one that a
  // save renamed over it meanwhile, which goes back untouched.
  struct stat own {}, named {};
  if (::fstat(file_, &own) == 0 && ::lstat(to.c_str(), &named) == 0 && sameInode(own, named)) {
    path_ = to;
    refreshChangeTime();
    return {};
  }
  if (Error e = renameNoReplace(to, path_)) {
    return Error::io("rename " + path_ + ": replaced while it was marked, and the new file waits as " +
                     to + ", as its name was taken again: " + e.text());
  }
  return Error::busy("rename " + path_ + ": replaced while it was marked");
}

Error HeldFile::remove() { return removeFile(path_); }

bool HeldFile::mark(std::string_view value) {
  if (unchanged()) return false;
  if (::fsetxattr(file_, kMarkAttribute, value.data(), value.size(), 0) != 0) return false;
  refreshChangeTime();
  return true;
}

void HeldFile::refreshChangeTime() {
  if (Result<Stamp> now = stampOf(file_, path_)) stamp_.changed = now->changed;
}

void HeldFile::unmark() { (void)::fremovexattr(file_, kMarkAttribute); }

Error HeldFile::readAt(uint64_t offset, std::span<char> out) const {
  while (!out.empty()) {
    const ssize_t n = ::pread(file_, out.data(), out.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return osError("read", path_, errno);
    }
    if (n == 0) return Error::busy("read " + path_ + ": changed while it was read");
    out = out.subspan(static_cast<size_t>(n));
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// ---- StagedFile's system calls ----

namespace staged {

Result<int> createLocked(const std::string& tempPath, const std::string& path,
                         std::string_view mark) {
  // Made without a name, marked and locked, and only then named: no crash
  // leaves a temporary file that does not bear its mark, and no sweep ever
  // meets one unlocked.
  const int unnamed = ::open(folderOf(tempPath).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (unnamed >= 0) {
    (void)::fsetxattr(unnamed, kMarkAttribute, mark.data(), mark.size(), 0);
    const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
    if (::flock(unnamed, LOCK_EX | LOCK_NB) == 0 &&
        ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, tempPath.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      return unnamed;
    }
    const int err = errno;
    ::close(unnamed);
    if (err == EEXIST) return Error::busy("open " + path + ": temporary name taken");
    if (err != ENOENT && err != ENOLCK && err != EOPNOTSUPP && err != EINVAL) {
      return osError("open", path, err);
    }
  }
  // A file system without unnamed files (or no /proc): created under its
  // name, exclusively and without following links, so a name taken by
  // anything, a planted link included, is left as it is and another drawn.
  const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    if (errno == EEXIST) return Error::busy("open " + path + ": temporary name taken");
    return osError("open", path, errno);
  }
  // Locked at once, so that another bot's sweep takes it for a live file;
  // one that got in first is removing it, and another name is drawn.
  struct stat own {}, named {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &own) != 0 ||
      ::lstat(tempPath.c_str(), &named) != 0 || !sameInode(own, named)) {
    const int err = errno;
    ::close(fd);
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return osError("lock", path, err);
    return Error::busy("open " + path + ": temporary name taken");
  }
  // A crash before the mark leaves a file that is not recognised as ours,
  // which stays.
  (void)::fsetxattr(fd, kMarkAttribute, mark.data(), mark.size(), 0);
  return fd;
}

Error writeAll(int file, std::string_view bytes, const std::string& path) {
  return platform::writeAll(file, bytes, path);
}

Error flushToDisk(int file, const std::string& path) {
  if (::fsync(file) != 0) return osError("fsync", path, errno);
  return {};
}

Error closeAndRename(int file, const std::string& tempPath, const std::string& path, bool replace) {
  // Still locked while it moves, so no sweep can take it in between.
  Error moved = replace ? renameReplace(tempPath, path) : renameNoReplace(tempPath, path);
  if (::close(file) != 0 && !moved) return osError("close", path, errno);
  return moved;
}

void discard(int file, const std::string& tempPath) {
  // Removed while still locked, so no other bot's sweep meets it half gone.
  ::unlink(tempPath.c_str());
  if (file != kNoFile) ::close(file);
}

Sweep removeIfUnheld(const std::string& tempPath, std::string_view mark) {
  const int fd = ::open(tempPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? Sweep::foreign : Sweep::live;
  const FdCloser closer{fd};
  struct stat own {}, named {};
  if (::fstat(fd, &own) != 0) return Sweep::live;
  if (!S_ISREG(own.st_mode)) return Sweep::foreign;
  char value[kMaxMarkBytes];
  const ssize_t n = ::fgetxattr(fd, kMarkAttribute, value, sizeof value);
  if (n < 0 || std::string_view(value, static_cast<size_t>(n)) != mark) return Sweep::foreign;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return Sweep::live;  // a live writer's, or no locks to tell
  if (::lstat(tempPath.c_str(), &named) != 0 || !sameInode(own, named)) return Sweep::live;
  return ::unlink(tempPath.c_str()) == 0 ? Sweep::removed : Sweep::live;
}

}  // namespace staged

}  // namespace sw::platform
