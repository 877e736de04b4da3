// The system's own words for common file errors, as error texts carry them.
#pragma once

#include <string>

namespace sw::test {

std::string noSuchFileText();    // opening a missing file
std::string noSuchFolderText();  // opening a file in a missing folder

}  // namespace sw::test
