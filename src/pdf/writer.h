// Writing a whole document anew in the program's fixed output form.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_sink.h"
#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdf {

struct WriteOptions {
  // A classic cross-reference table and no object streams (the form for an
  // encrypted input that had a classic table; also forced by this flag).
  bool classicTable = false;
};

// Fails for a document that cannot be written: its encryption was not
// opened, or the trailer's /Root does not lead to a catalog.
Error checkWritable(const Document& doc);

// The complete output file: every object the trailer reaches, as the
// document holds it; the writer changes nothing (the stamping renews the
// information dictionary and /ID beforehand).
Result<std::string> writeDocument(const Document& doc, const WriteOptions& options);

// The same, handing the output to `sink` in pieces as it is made; stops at
// the first error the sink returns.
Error writeDocument(const Document& doc, const WriteOptions& options, const ByteSink& sink);

}  // namespace sw::pdf
