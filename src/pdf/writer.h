// Writing a whole document anew in the program's fixed output form.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

struct WriteOptions {
  std::time_t now = 0;      // time of writing: dates and the file identifier
  uint64_t sourceSize = 0;  // the input file's size, part of the file identifier
  // A classic cross-reference table and no object streams (the form for an
  // encrypted input that had a classic table; also forced by this flag).
  bool classicTable = false;
};

// The complete output file. Sets the information dictionary and /ID in `doc`
// and removes the catalog's /Version.
Result<std::string> writeDocument(Document& doc, const WriteOptions& options);

// The same, handing the output to `sink` in pieces as it is made; stops at
// the first error the sink returns.
Error writeDocument(Document& doc, const WriteOptions& options, const ByteSink& sink);

}  // namespace sw::pdf
