/*
 * Moves whole files through std::filesystem as raw bytes, with paths given in UTF-8. fsPath is the
 * way in for reading, writing and listing, while leaveMarked goes through the platform layer's own
 * file handle. notFoundText and claimMark build texts and touch no file.
 */
#include "support/files.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/fs.h"

#ifdef _WIN32
#include "platform/wide_windows.h"
#else
#include <cerrno>
#include <cstring>
#endif

namespace sw::test {

std::filesystem::path fsPath(const std::string& path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string native(std::string path) {
#ifdef _WIN32
  std::replace(path.begin(), path.end(), '/', '\\');
#endif
  return path;
}

std::string readWhole(const std::string& path) {
  // Binary mode keeps Windows from turning CR LF into LF, so sizes and offsets in the result are
  // the file's own.
  std::ifstream in(fsPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream(fsPath(path), std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string notFoundText(bool missingFolder) {
#ifdef _WIN32
  return platform::systemMessage(missingFolder ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND);
#else
  (void)missingFolder;  // one text for both here
  return std::strerror(ENOENT);
#endif
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(fsPath(folder))) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  // The order of a directory listing is unspecified, so without the sort two listings of one
  // folder could differ.
  std::sort(names.begin(), names.end());
  return names;
}

std::string claimMark(bool inPlace, std::string_view original, std::string_view done) {
  return std::string(inPlace ? "sealwick claim in place/" : "sealwick claim/") +
         std::string(original) + "/" + std::string(done);
}

bool leaveMarked(const std::string& path, std::string_view mark) {
  Result<platform::HeldFile> held = platform::HeldFile::open(path, platform::HeldFile::Hold::shared);
  // A file that cannot be opened gives false too, before mark() is reached.
  return held && held->mark(mark);
}

}  // namespace sw::test
