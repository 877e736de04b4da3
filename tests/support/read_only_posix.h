// A folder made to refuse every change for a while (POSIX only). Root
// passes mode bits, so for root the folder is mounted read-only over
// itself; for anyone else its write permission is taken away.
#pragma once

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace sw::test {

class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      made_ = ::chmod(folder_.c_str(), 0555) == 0;
      return;
    }
    mounted_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    made_ = mounted_ && ::mount(nullptr, folder_.c_str(), nullptr,
                                MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  ~ReadOnlyFolder() { end(); }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Takes changes again.
  void end() {
    if (mounted_) mounted_ = ::umount(folder_.c_str()) != 0;
    if (made_ && ::geteuid() != 0) (void)::chmod(folder_.c_str(), 0755);
    made_ = false;
  }
  // False when the system allowed neither way (a test then skips).
  bool made() const { return made_; }

 private:
  std::string folder_;
  bool mounted_ = false;
  bool made_ = false;
};

}  // namespace sw::test
