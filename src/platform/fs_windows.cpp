// Windows implementation of the file-system operations, through the wide API:
// paths are converted from UTF-8 at this boundary and long paths take the
// "\\?\" form (see wide_windows.h).
#include <algorithm>

#include "platform/fs.h"
#include "platform/staged_file_os.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

Error osError(const char* op, const std::string& path, DWORD err) {
  return Error::fail(std::string(op) + " " + path + ": " + systemMessage(err));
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
// sharing violation) and tried again at the next pass.
Result<HANDLE> openRegularFile(const std::string& path, uint64_t& size) {
  HANDLE h = CreateFileW(widePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return osError("open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(h);
    return Error::fail("read " + path + ": not a regular file");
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
  std::string data;
  data.reserve(static_cast<size_t>(std::min(size, maxBytes)));
  bool tooLarge = false;
  Error e = readPieces(*opened, path, [&](std::string_view piece) {
    tooLarge = piece.size() > maxBytes - data.size();
    if (!tooLarge) data.append(piece);
    return !tooLarge;
  });
  if (e) return e;
  if (tooLarge) {
    return Error::fail("read " + path + ": larger than the " + std::to_string(maxBytes >> 20) +
                       " MiB allowed");
  }
  return data;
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

std::vector<DirEntry> listDir(const std::string& dir) {
  std::vector<DirEntry> entries;
  std::wstring pattern = widePath(dir.empty() ? "." : dir);
  if (!pattern.ends_with(L'\\')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) return entries;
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

void makeDirs(const std::string& dir) {
  // Every prefix ending before a separator, then the whole; the drive or share
  // prefixes fail harmlessly and a real failure shows when a file is created.
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i == dir.size() || dir[i] == '/' || dir[i] == '\\') {
      CreateDirectoryW(widePath(dir.substr(0, i)).c_str(), nullptr);
    }
  }
}

Error renameReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Error::fail("rename " + from + " " + to + ": " + systemMessage(GetLastError()));
  }
  return {};
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
Error renameNoReplace(const std::string& from, const std::string& to) {
  if (!MoveFileExW(widePath(from).c_str(), widePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
    return Error::fail("rename " + from + " " + to + ": " + systemMessage(GetLastError()));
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
    return Error::fail(path + ": name of " + std::to_string(name.size()) +
                       " characters, longer than the " + std::to_string(kMaxName) +
                       " its folder allows");
  }
  if (whole > kMaxPath) {
    return Error::fail(path + ": path of " + std::to_string(whole) + " characters, longer than the " +
                       std::to_string(kMaxPath) + " Windows allows");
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

// ---- StagedFile's system calls ----

namespace staged {

Result<int> createExclusive(const std::string& tempPath, const std::string& path) {
  // A leftover of an earlier run goes first; the new file is then created
  // exclusively, so it can never be reached through a link planted under its name.
  const std::wstring wide = widePath(tempPath);
  DeleteFileW(wide.c_str());
  // Delete sharing lets the console control handler remove it while open.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return osError("open", path, GetLastError());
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

Error close(int file, const std::string& path) {
  if (!CloseHandle(LongToHandle(file))) return osError("close", path, GetLastError());
  return {};
}

void remove(const std::string& tempPath) { DeleteFileW(widePath(tempPath).c_str()); }

}  // namespace staged

}  // namespace sw::platform
