#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/log_file.h"
#include "platform/posix_write.h"

namespace sw::platform {
namespace {

// Written only by the main thread; a signal handler reads the descriptor.
std::string logPath;
std::atomic<int> logFd{-1};
struct stat logId {};
std::atomic<long> utcOffset{0};  // seconds east of UTC, as last found

bool toStderr() { return logPath == "-"; }

Error osError(const char* op, int err) {
  return Error::io(std::string(op) + " " + logPath + ": " + std::strerror(err));
}

Error reopen() {
  // Non-blocking, so that a FIFO without a reader cannot hang the open.
  const int fd = ::open(logPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK,
                        0644);
  if (fd < 0) return osError("open", errno);
  ::fcntl(fd, F_SETFL, O_APPEND);
  ::fstat(fd, &logId);
  const int old = logFd.exchange(fd);
  if (old >= 0) ::close(old);
  return {};
}

// True when the path still names the open file.
bool stillThere() {
  struct stat now {};
  return ::stat(logPath.c_str(), &now) == 0 && now.st_dev == logId.st_dev &&
         now.st_ino == logId.st_ino;
}

void putDigits(char* out, long value, int width) {
  for (int i = width - 1; i >= 0; --i, value /= 10) out[i] = static_cast<char>('0' + value % 10);
}

// Formats local seconds since the epoch with the offset, by plain arithmetic
// (days to civil date after H. Hinnant), so a signal handler can use it.
void formatTimestamp(char (&out)[kTimestampSize], int64_t localSeconds, long millis, long offset) {
  int64_t days = localSeconds / 86400, secs = localSeconds % 86400;
  if (secs < 0) secs += 86400, --days;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);

  std::memcpy(out, "0000-00-00T00:00:00.000+00:00", kTimestampSize);
  putDigits(out, static_cast<long>(year), 4);
  putDigits(out + 5, static_cast<long>(month), 2);
  putDigits(out + 8, static_cast<long>(day), 2);
  putDigits(out + 11, static_cast<long>(secs / 3600), 2);
  putDigits(out + 14, static_cast<long>(secs / 60 % 60), 2);
  putDigits(out + 17, static_cast<long>(secs % 60), 2);
  putDigits(out + 20, millis, 3);
  if (offset < 0) out[23] = '-', offset = -offset;
  putDigits(out + 24, offset / 3600, 2);
  putDigits(out + 27, offset / 60 % 60, 2);
}

}  // namespace

Error openLogFile(const std::string& path) {
  logPath = path;
  if (toStderr()) {
    const int old = logFd.exchange(STDERR_FILENO);
    if (old > STDERR_FILENO) ::close(old);
    return {};
  }
  return reopen();
}

Error appendLogLine(std::string_view line) {
  if (logPath.empty()) return Error::internal("no event log is open");
  if (!toStderr() && (logFd.load() < 0 || !stillThere())) {
    if (Error e = reopen()) return e;
  }
  if (!writeWhole(logFd.load(), line)) return osError("write", errno);
  return {};
}

void appendLogLineInSignal(std::string_view line) {
  const int fd = logFd.load();
  if (fd >= 0) writeWhole(fd, line);
}

void localTimestamp(char (&out)[kTimestampSize], bool inSignal) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (!inSignal) {
    struct tm local {};
    if (::localtime_r(&now.tv_sec, &local) != nullptr) utcOffset.store(local.tm_gmtoff);
  }
  const long offset = utcOffset.load();
  formatTimestamp(out, static_cast<int64_t>(now.tv_sec) + offset, now.tv_nsec / 1000000, offset);
}

}  // namespace sw::platform
