// Windows: the event log opened for appending with sharing that lets log
// rotation rename or delete it while open; a moved or removed log is noticed
// by comparing the volume serial number and file index of the path with the
// open file's. Windows has no logrotate, so the log rotates itself: a line
// that would take it past 10 MB first moves it to NAME.1.EXT, the one before
// to NAME.2.EXT and so on, the fifth removed.
#include <atomic>
#include <cstring>

#include "platform/console.h"
#include "platform/log_file.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

// Written only by the main thread; the console control handler (a thread of
// its own) reads the handle.
std::string logPath;
std::atomic<HANDLE> logHandle{INVALID_HANDLE_VALUE};
BY_HANDLE_FILE_INFORMATION logId{};

bool toStderr() { return logPath == "-"; }

constexpr LONGLONG kRotateBytes = 10 * 1024 * 1024;
constexpr int kKeptLogs = 5;

// The log's `n`th older file: NAME.n.EXT, or NAME.n where the name has no
// extension.
std::wstring olderLog(int n) {
  const size_t name = logPath.find_last_of("/\\") + 1;  // 0 when there is none
  size_t dot = logPath.rfind('.');
  if (dot == std::string::npos || dot <= name) dot = logPath.size();
  return widePath(logPath.substr(0, dot) + "." + std::to_string(n) + logPath.substr(dot));
}

// True when `line` would take the open log past the size it may have.
bool full(HANDLE h, std::string_view line) {
  LARGE_INTEGER size{};
  return GetFileSizeEx(h, &size) && size.QuadPart > 0 &&
         size.QuadPart + static_cast<LONGLONG>(line.size()) > kRotateBytes;
}

// Moves the log and its older files one up, the oldest out. The open file
// moves with its name (it is shared for deleting); the next open makes a
// new one.
void rotate() {
  DeleteFileW(olderLog(kKeptLogs).c_str());
  for (int n = kKeptLogs - 1; n >= 1; --n) {
    MoveFileExW(olderLog(n).c_str(), olderLog(n + 1).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  MoveFileExW(widePath(logPath).c_str(), olderLog(1).c_str(), MOVEFILE_REPLACE_EXISTING);
}

Error osError(const char* op, DWORD err) {
  return Error::io(std::string(op) + " " + logPath + ": " + systemMessage(err));
}

Error reopen() {
  HANDLE h = CreateFileW(widePath(logPath).c_str(), FILE_APPEND_DATA,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return osError("open", GetLastError());
  GetFileInformationByHandle(h, &logId);
  HANDLE old = logHandle.exchange(h);
  if (old != INVALID_HANDLE_VALUE) CloseHandle(old);
  return {};
}

// True when the path still names the open file.
bool stillThere() {
  HANDLE h = CreateFileW(widePath(logPath).c_str(), 0,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION now{};
  const bool same = GetFileInformationByHandle(h, &now) &&
                    now.dwVolumeSerialNumber == logId.dwVolumeSerialNumber &&
                    now.nFileIndexHigh == logId.nFileIndexHigh &&
                    now.nFileIndexLow == logId.nFileIndexLow;
  CloseHandle(h);
  return same;
}

bool writeWhole(HANDLE h, std::string_view line) {
  DWORD written = 0;
  return WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) &&
         written == line.size();
}

void putDigits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

int64_t seconds(const SYSTEMTIME& t) {
  FILETIME f{};
  SystemTimeToFileTime(&t, &f);
  return static_cast<int64_t>((static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) /
                              10000000);
}

}  // namespace

Error openLogFile(const std::string& path) {
  logPath = path;
  if (toStderr()) return {};
  return reopen();
}

Error appendLogLine(std::string_view line) {
  if (logPath.empty()) return Error::internal("no event log is open");
  if (toStderr()) {
    writeStderr(line);
    return {};
  }
  if (logHandle.load() == INVALID_HANDLE_VALUE || !stillThere()) {
    if (Error e = reopen()) return e;
  }
  if (full(logHandle.load(), line)) {
    rotate();
    if (Error e = reopen()) return e;
  }
  if (!writeWhole(logHandle.load(), line)) return osError("write", GetLastError());
  return {};
}

void appendLogLineInSignal(std::string_view line) {
  if (toStderr()) {
    writeStderr(line);
    return;
  }
  HANDLE h = logHandle.load();
  if (h != INVALID_HANDLE_VALUE) writeWhole(h, line);
}

// The control handler runs on a thread of its own, so the same calls serve.
void localTimestamp(char (&out)[kTimestampSize], bool) {
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
  long offset = static_cast<long>(seconds(local) - seconds(utc));
  offset = (offset + (offset < 0 ? -30 : 30)) / 60 * 60;  // whole minutes
  std::memcpy(out, "0000-00-00T00:00:00.000+00:00", kTimestampSize);
  putDigits(out, local.wYear, 4);
  putDigits(out + 5, local.wMonth, 2);
  putDigits(out + 8, local.wDay, 2);
  putDigits(out + 11, local.wHour, 2);
  putDigits(out + 14, local.wMinute, 2);
  putDigits(out + 17, local.wSecond, 2);
  putDigits(out + 20, local.wMilliseconds, 3);
  if (offset < 0) out[23] = '-', offset = -offset;
  putDigits(out + 24, offset / 3600, 2);
  putDigits(out + 27, offset / 60 % 60, 2);
}

}  // namespace sw::platform
