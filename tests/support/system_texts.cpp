/*
 * Gives the expected wording of two file errors: Windows has a separate code for a missing folder,
 * while POSIX systems use one text for both.
 */
#include "support/system_texts.h"

#ifdef _WIN32
#include "platform/wide_windows.h"
#endif

namespace sw::test {

#ifdef _WIN32
std::string noSuchFileText() { return platform::systemMessage(ERROR_FILE_NOT_FOUND); }
std::string noSuchFolderText() { return platform::systemMessage(ERROR_PATH_NOT_FOUND); }
#else
std::string noSuchFileText() { return "No such file or directory"; }
std::string noSuchFolderText() { return "No such file or directory"; }
#endif

}  // namespace sw::test
