/*
 * Holds a file through a descriptor, opened for appending or locked with flock; handle_ stays -1
 * when either step fails.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "support/holds.h"

namespace sw::test {

FileHold::FileHold(const std::string& path, Kind kind) {
  const int fd = ::open(path.c_str(), kind == Kind::writing ? O_WRONLY | O_APPEND : O_RDONLY);
  if (fd < 0) return;
  // LOCK_NB makes a file locked elsewhere fail at once instead of blocking the test.
  if (kind == Kind::locked && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return;
  }
  handle_ = fd;
}

FileHold::~FileHold() {
  if (handle_ != -1) ::close(static_cast<int>(handle_));
}

void FileHold::append(const std::string& bytes) {
  if (handle_ != -1) (void)!::write(static_cast<int>(handle_), bytes.data(), bytes.size());
}

}  // namespace sw::test
