// Another program's hold on a file, as the marking meets it: a writer that
// still has it open, or another bot's lock. Released when destroyed.
#pragma once

#include <string>

namespace sw::test {

class FileHold {
 public:
  enum class Kind { writing, locked };
  FileHold(const std::string& path, Kind kind);
  FileHold(const FileHold&) = delete;
  FileHold& operator=(const FileHold&) = delete;
  ~FileHold();
  bool held() const { return handle_ != -1; }
  // Appends to the file through the hold (Kind::writing only).
  void append(const std::string& bytes);

 private:
  long long handle_ = -1;
};

}  // namespace sw::test
