/*
 * Holds a file through a Windows handle kept as a number in handle_, which stays -1 when the open
 * or the lock fails.
 */
#include <windows.h>

#include "platform/wide_windows.h"
#include "support/holds.h"

namespace sw::test {

FileHold::FileHold(const std::string& path, Kind kind) {
  // A copy in progress shares reading but not writing; another bot locks
  // the whole file.
  HANDLE h = CreateFileW(platform::widePath(path).c_str(),
                         kind == Kind::writing ? FILE_APPEND_DATA : GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_DELETE |
                             (kind == Kind::locked ? FILE_SHARE_WRITE : 0),
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  OVERLAPPED whole{};
  // The zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves give it the
  // greatest length. Without the immediate failure a file locked elsewhere would block the test.
  if (kind == Kind::locked &&
      !LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &whole)) {
    CloseHandle(h);
    return;
  }
  // Windows handles have 32 significant bits, so going through long and back loses nothing.
  handle_ = HandleToLong(h);
}

FileHold::~FileHold() {
  if (handle_ != -1) CloseHandle(LongToHandle(static_cast<long>(handle_)));
}

void FileHold::append(const std::string& bytes) {
  DWORD written = 0;
  if (handle_ != -1) {
    WriteFile(LongToHandle(static_cast<long>(handle_)), bytes.data(),
              static_cast<DWORD>(bytes.size()), &written, nullptr);
  }
}

}  // namespace sw::test
