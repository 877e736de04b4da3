// Writing a whole document anew in the program's fixed output form.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "error.h"
#include "pdf/document.h"

namespace sw::pdf {

struct WriteOptions {
  std::time_t now = 0;      // time of writing: dates and the file identifier
  uint64_t sourceSize = 0;  // the input file's size, part of the file identifier
};

// The complete output file. Sets the information dictionary and /ID in `doc`.
Result<std::string> writeDocument(Document& doc, const WriteOptions& options);

}  // namespace sw::pdf
