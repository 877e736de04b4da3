// Windows implementation of the file-system operations, through the wide API:
// paths are converted from UTF-8 at this boundary and long paths take the
// "\\?\" form (see wide_windows.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/fs.h"
#include "platform/staged_file_os.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

Error osError(const char* op, const std::string& path, DWORD err) {
  return Error::io(std::string(op) + " " + path + ": " + systemMessage(err));
}

Error writeAll(HANDLE h, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD n = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1 << 30));
    if (!WriteFile(h, bytes.data(), n, &written, nullptr)) return osError("write", path, GetLastError());
    bytes.remove_prefix(written);
  }
  return {};
}

// Opens a regular file for reading and gives its size. Others may read it too
// but not write it: a file still being written elsewhere is refused (a
// sharing violation) and tried again at the next pass. With `keepName` the
// handle may rename and remove the file, and no one else may: a file being
// marked keeps its name until the marking moves it; otherwise others may.
// `failure`, where given, receives the system's code of a failed open.
Result<HANDLE> openRegularFile(const std::string& path, uint64_t& size, DWORD* failure = nullptr,
                              bool keepName = false) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ | (keepName ? DELETE : 0),
                         FILE_SHARE_READ | (keepName ? 0 : FILE_SHARE_DELETE), nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (failure != nullptr) *failure = err;
    return osError("open", path, err);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return Error::io("read " + path + ": not a regular file");
  }
  size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return h;
}

// Closes a handle on every way out, an exception included.
struct HandleCloser {
  HANDLE h;
  ~HandleCloser() { CloseHandle(h); }
};

Error readPieces(HANDLE h, const std::string& path,
                 const std::function<bool(std::string_view)>& sink) {
  char chunk[1 << 16];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, chunk, sizeof chunk, &n, nullptr)) return osError("read", path, GetLastError());
    if (n == 0 || !sink(std::string_view(chunk, n))) return {};
  }
}

// The whole content of an open regular file of `size` bytes, at most `maxBytes`.
Result<std::string> readBounded(HANDLE h, uint64_t size, const std::string& path, uint64_t maxBytes) {
  std::string data;
  data.reserve(static_cast<size_t>(std::min(size, maxBytes)));
  bool tooLarge = false;
  Error e = readPieces(h, path, [&](std::string_view piece) {
    tooLarge = piece.size() > maxBytes - data.size();
    if (!tooLarge) data.append(piece);
    return !tooLarge;
  });
  if (e) return e;
  if (tooLarge) {
    return Error::limit("read " + path + ": larger than the " + std::to_string(maxBytes >> 20) +
                        " MiB allowed");
  }
  return data;
}

bool sameIdentity(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// Locks the whole file against every other handle; false when another
// holds a lock on it.
bool lockWhole(HANDLE h) {
  OVERLAPPED whole{};
  return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &whole) != 0;
}

// The identity of the file `path` names, following links.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  HANDLE h = CreateFileW(widePath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  return ok;
}

}  // namespace

Result<std::string> readFile(const std::string& path, uint64_t maxBytes) {
  uint64_t size = 0;
  Result<HANDLE> opened = openRegularFile(path, size);
  if (!opened) return opened.error();
  const HandleCloser closer{*opened};
  return readBounded(*opened, size, path, maxBytes);
}

Error readChunks(const std::string& path, const std::function<bool(std::string_view)>& sink) {
  uint64_t size = 0;
  Result<HANDLE> opened = openRegularFile(path, size);
  if (!opened) return opened.error();
  const HandleCloser closer{*opened};
  return readPieces(*opened, path, sink);
}

Error createNewFile(const std::string& path, std::string_view bytes) {
  const std::wstring wide = widePath(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return osError("open", path, GetLastError());
  Error e = writeAll(h, bytes, path);
  if (!CloseHandle(h) && !e) e = osError("close", path, GetLastError());
  if (e) DeleteFileW(wide.c_str());
  return e;
}

std::vector<DirEntry> listDir(const std::string& dir, Error* failure) {
  std::vector<DirEntry> entries;
  std::wstring pattern = widePath(dir.empty() ? "." : dir);
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (failure != nullptr) *failure = osError("open", dir, err);
    return entries;
  }
  do {
    const std::wstring_view name(found.cFileName);
    if (name == L"." || name == L"..") continue;
    // A link or junction to a folder is not a folder here.
    const bool isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                       (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    entries.push_back({narrow(name), isDir});
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return entries;
}

Error makeDirs(const std::string& dir) {
  if (dir.empty()) return {};
  // Every prefix ending before a separator, then the whole; the drive or share
  // prefixes fail harmlessly, so only the whole path's state decides.
  DWORD last = ERROR_SUCCESS;
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      if (!CreateDirectoryW(widePath(dir.substr(0, i)).c_str(), nullptr)) last = GetLastError();
    }
  }
  const DWORD attributes = GetFileAttributesW(widePath(dir).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return osError("mkdir", dir, last);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return osError("mkdir", dir, ERROR_ALREADY_EXISTS);
  return {};
}

Error renameReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::io("rename " + from + " " + to + ": " + systemMessage(GetLastError()));
  }
  return {};
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
Error renameNoReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Error::io("rename " + from + " " + to + ": " + systemMessage(GetLastError()));
  }
  return {};
}

// A link is removed itself, never its target.
Error removeFile(const std::string& path) {
  if (!DeleteFileW(widePath(path).c_str())) return osError("remove", path, GetLastError());
  return {};
}

// Renames are made with MOVEFILE_WRITE_THROUGH, and Windows offers no flush
// of a folder.
Error syncFolderOf(const std::string&) { return {}; }

Error checkNameFits(const std::string& path) {
  // NTFS and exFAT: 255 UTF-16 units a name; 32,767 a whole "\\?\" path.
  constexpr size_t kMaxName = 255, kMaxPath = 32767;
  const size_t separator = path.find_last_of("/\\");
  const std::wstring name = widen(separator == std::string::npos ? path : path.substr(separator + 1));
  const size_t whole = widePath(path).size();
  if (name.size() > kMaxName) {
    return Error::limit(path + ": name of " + std::to_string(name.size()) +
                        " characters, longer than the " + std::to_string(kMaxName) +
                        " its folder allows");
  }
  if (whole > kMaxPath) {
    return Error::limit(path + ": path of " + std::to_string(whole) +
                        " characters, longer than the " + std::to_string(kMaxPath) +
                        " Windows allows");
  }
  return {};
}

bool nameTaken(const std::string& path) {
  // The attributes of a link itself: a dangling link takes the name too.
  if (GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD err = GetLastError();
  return err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND;
}

Result<uint64_t> fileSize(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fileIdentity(path, info)) return osError("stat", path, GetLastError());
  return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

Result<FileVersion> fileVersion(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!fileIdentity(path, info)) return osError("stat", path, GetLastError());
  return FileVersion{(static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                     static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                          info.ftLastWriteTime.dwLowDateTime)};
}

PathState pathState(const std::string& path) {
  HANDLE h = CreateFileW(widePath(path).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return PathState::exists;
  }
  const DWORD err = GetLastError();
  if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return PathState::missing;
  // Open elsewhere without sharing: it is there all the same.
  return err == ERROR_SHARING_VIOLATION ? PathState::exists : PathState::unknown;
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!fileIdentity(a, ia) || !fileIdentity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

namespace {

constexpr const wchar_t* kMarkStream = L":sealwick";

// Whether the volume of an open file keeps named streams, which marks are
// (NTFS does; FAT and wine's folders do not).
bool keepsStreams(HANDLE h) {
  DWORD flags = 0;
  return GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
         (flags & FILE_NAMED_STREAMS) != 0;
}

// Writes `value` as the mark of `path`, open as `h`; false where its volume
// keeps no streams.
bool writeMark(HANDLE h, const std::string& path, std::string_view value) {
  if (!keepsStreams(h)) return false;
  HANDLE stream = CreateFileW((widePath(path) + kMarkStream).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (stream == INVALID_HANDLE_VALUE) return false;
  const bool written = !writeAll(stream, value, path);
  CloseHandle(stream);
  return written;
}

// The NT form of a path ("\??\C:\..."), which a rename through a handle takes.
std::wstring ntPath(const std::string& path) {
  std::wstring wide = widePath(path);
  if (wide.rfind(L"\\\\?\\", 0) != 0) {
    std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
    full.resize(GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr));
    wide = full.rfind(L"\\\\", 0) == 0 ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
  }
  wide[1] = L'?';
  return wide;
}

}  // namespace

FileMark readMark(const std::string& path) {
  HANDLE file = CreateFileW(widePath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  const bool streams = keepsStreams(file);
  CloseHandle(file);
  if (!streams) return {FileMark::State::unsupported, {}};
  HANDLE h = CreateFileW((widePath(path) + kMarkStream).c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  char value[kMaxMarkBytes];
  DWORD n = 0;
  const bool read = ReadFile(h, value, sizeof value, &n, nullptr) != 0;
  CloseHandle(h);
  if (!read || n == sizeof value) return {};
  return {FileMark::State::present, std::string(value, n)};
}

// ---- HeldFile ----

HeldFile::~HeldFile() {
  if (file_ != -1) CloseHandle(LongToHandle(file_));
}

Result<HeldFile::Stamp> HeldFile::stampOf(int file, const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(LongToHandle(file), &info)) {
    return osError("stat", path, GetLastError());
  }
  return Stamp{(static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
               static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                    info.ftLastWriteTime.dwLowDateTime),
               0};
}

Result<HeldFile> HeldFile::open(const std::string& path, Hold hold) {
  uint64_t size = 0;
  DWORD err = ERROR_SUCCESS;
  Result<HANDLE> opened = openRegularFile(path, size, &err, hold == Hold::exclusive);
  if (!opened) {
    // Opened elsewhere for writing (the open shares no writing), or gone
    // since the folder was listed: not now.
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION) {
      return Error::busy("open " + path + ": still being written");
    }
    if (hold == Hold::exclusive && (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND)) {
      return Error::busy(opened.error().text());
    }
    return opened.error();
  }
  HANDLE h = *opened;
  if (hold == Hold::exclusive) {
    BY_HANDLE_FILE_INFORMATION own{}, named{};
    if (!lockWhole(h)) {
      CloseHandle(h);
      return Error::busy("open " + path + ": held by another process");
    }
    // Only the file the name still names is ours to mark.
    if (!GetFileInformationByHandle(h, &own) || !fileIdentity(path, named) ||
        !sameIdentity(own, named)) {
      CloseHandle(h);
      return Error::busy("open " + path + ": replaced");
    }
  }
  Result<Stamp> stamp = stampOf(HandleToLong(h), path);
  if (!stamp) {
    CloseHandle(h);
    return stamp.error();
  }
  return HeldFile(path, HandleToLong(h), *stamp);
}

Result<std::string> HeldFile::read(uint64_t maxBytes) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(LongToHandle(file_), start, nullptr, FILE_BEGIN)) {
    return osError("read", path_, GetLastError());
  }
  Result<std::string> data = readBounded(LongToHandle(file_), stamp_.size, path_, maxBytes);
  if (Error e = unchanged()) return e;
  return data;
}

Error HeldFile::readChunks(const std::function<bool(std::string_view)>& sink) {
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(LongToHandle(file_), start, nullptr, FILE_BEGIN)) {
    return osError("read", path_, GetLastError());
  }
  if (Error e = readPieces(LongToHandle(file_), path_, sink)) return e;
  return unchanged();
}

Error HeldFile::moveTo(const std::string& to) {
  // Held without delete sharing, the file has kept its name; it moves
  // through its own handle, so no other file can be taken for it.
  const std::wstring name = ntPath(to);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), rename->FileNameLength);
  if (!SetFileInformationByHandle(LongToHandle(file_), FileRenameInfo, rename,
                                  static_cast<DWORD>(buffer.size()))) {
    return Error::io("rename " + path_ + " " + to + ": " + systemMessage(GetLastError()));
  }
  path_ = to;
  return {};
}

Error HeldFile::remove() {
  // Gone when the handle closes.
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(LongToHandle(file_), FileDispositionInfo, &disposition,
                                  sizeof disposition)) {
    return osError("remove", path_, GetLastError());
  }
  return {};
}

bool HeldFile::mark(std::string_view value) { return writeMark(LongToHandle(file_), path_, value); }

void HeldFile::refreshChangeTime() {}

void HeldFile::unmark() {
  if (keepsStreams(LongToHandle(file_))) DeleteFileW((widePath(path_) + kMarkStream).c_str());
}

Error HeldFile::readAt(uint64_t offset, std::span<char> out) const {
  while (!out.empty()) {
    OVERLAPPED at{};  // a positioned read on a synchronous handle
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(out.size(), 1 << 30));
    if (!ReadFile(LongToHandle(file_), out.data(), want, &n, &at)) {
      const DWORD err = GetLastError();
      if (err != ERROR_HANDLE_EOF) return osError("read", path_, err);
    }
    if (n == 0) return Error::busy("read " + path_ + ": changed while it was read");
    out = out.subspan(n);
    offset += n;
  }
  return {};
}

// ---- StagedFile's system calls ----

namespace staged {

Result<int> createLocked(const std::string& tempPath, const std::string& path,
                         std::string_view mark) {
  // Exclusively, without following a link planted under the name. Shared
  // with no reader, so another bot's sweep cannot open it while it is
  // written; delete sharing lets the console control handler remove it.
  HANDLE h = CreateFileW(widePath(tempPath).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
      return Error::busy("open " + path + ": temporary name taken");
    }
    return osError("open", path, err);
  }
  // Without the mark (a file system without streams) a leftover is not
  // recognised as ours, and stays.
  (void)writeMark(h, tempPath, mark);
  return HandleToLong(h);
}

Error writeAll(int file, std::string_view bytes, const std::string& path) {
  return platform::writeAll(LongToHandle(file), bytes, path);
}

// The write-through rename that follows stands in for flushing the folder,
// which Windows does not offer.
Error flushToDisk(int file, const std::string& path) {
  if (!FlushFileBuffers(LongToHandle(file))) return osError("flush", path, GetLastError());
  return {};
}

Error closeAndRename(int file, const std::string& tempPath, const std::string& path, bool replace) {
  // An open file cannot be renamed here: closed first.
  if (!CloseHandle(LongToHandle(file))) return osError("close", path, GetLastError());
  return replace ? renameReplace(tempPath, path) : renameNoReplace(tempPath, path);
}

void discard(int file, const std::string& tempPath) {
  if (file != kNoFile) CloseHandle(LongToHandle(file));
  DeleteFileW(widePath(tempPath).c_str());
}

Sweep removeIfUnheld(const std::string& tempPath, std::string_view mark) {
  const FileMark own = readMark(tempPath);
  if (own.state != FileMark::State::present || own.value != mark) return Sweep::foreign;
  // Opened shared with no one: that fails while its writer has it open.
  // Removed when closed, and never through a link.
  HANDLE h = CreateFileW(widePath(tempPath).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Sweep::live;
  CloseHandle(h);
  return Sweep::removed;
}

}  // namespace staged

}  // namespace sw::platform
