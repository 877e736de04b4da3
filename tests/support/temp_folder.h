// A fresh folder for one test's files, removed with everything in it.
#pragma once

#include <string>

namespace sw::test {

struct TempFolder {
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // `name` inside the folder, joined with the system's separator; `name`
  // may go deeper with "/", which every system takes.
  std::string operator/(const std::string& name) const;

  std::string path;  // UTF-8, absolute; empty when it could not be made
};

}  // namespace sw::test
