// POSIX implementation of the file-system operations.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/staged_file_os.h"

namespace sw::platform {
namespace {

Error osError(const char* op, const std::string& path, int err) {
  return Error::fail(std::string(op) + " " + path + ": " + std::strerror(err));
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
  return Error::fail("rename " + from + " " + to + ": " + std::strerror(err));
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
    return Error::fail("read " + path + ": not a regular file");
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

}  // namespace

Result<std::string> readFile(const std::string& path, uint64_t maxBytes) {
  struct stat st {};
  Result<int> opened = openRegularFile(path, st);
  if (!opened) return opened.error();
  const FdCloser closer{*opened};
  bool tooLarge = static_cast<uint64_t>(st.st_size) > maxBytes;  // refused before reading
  std::string data;
  if (st.st_size > 0 && !tooLarge) {
    data.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), maxBytes)));
    preferHugePages(data.data(), data.capacity());
  }
  if (!tooLarge) {
    if (Error e = readPieces(*opened, path, [&](std::string_view piece) {
          tooLarge = piece.size() > maxBytes - data.size();
          if (!tooLarge) data.append(piece);
          return !tooLarge;
        })) {
      return e;
    }
  }
  if (tooLarge) {
    return Error::fail("read " + path + ": larger than the " + std::to_string(maxBytes >> 20) +
                       " MiB allowed");
  }
  return data;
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

std::vector<DirEntry> listDir(const std::string& dir) {
  std::vector<DirEntry> entries;
  DIR* d = ::opendir(dir.empty() ? "" : dir.c_str());
  if (d == nullptr) return entries;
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

void makeDirs(const std::string& dir) {
  if (dir.empty()) return;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/') {
      std::string part = dir.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return;
    }
  }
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
  return Error::fail(path + ": name of " + std::to_string(length) + " bytes, longer than the " +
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

// ---- StagedFile's system calls ----

namespace staged {

Result<int> createExclusive(const std::string& tempPath, const std::string& path) {
  // A leftover of a killed run, or a link planted to make us write elsewhere:
  // the name goes, and whatever it pointed to stays untouched.
  ::unlink(tempPath.c_str());
  const int fd = ::open(tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return osError("open", path, errno);
  return fd;
}

Error writeAll(int file, std::string_view bytes, const std::string& path) {
  return platform::writeAll(file, bytes, path);
}

Error flushToDisk(int file, const std::string& path) {
  if (::fsync(file) != 0) return osError("fsync", path, errno);
  return {};
}

Error close(int file, const std::string& path) {
  if (::close(file) != 0) return osError("close", path, errno);
  return {};
}

void remove(const std::string& tempPath) { ::unlink(tempPath.c_str()); }

}  // namespace staged

}  // namespace sw::platform
