// Objects from tokens (ISO 32000 7.3) with their nesting bounded, and indirect
// objects with their streams (7.3.8, 7.3.10) read at a byte offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "base/error.h"
#include "pdf/document.h"
#include "pdf/file_image.h"
#include "pdf/lexer.h"

namespace sw::pdf {

// One direct object at the lexer's position; "N G R" is read as a reference.
// Entries whose value is null are left out of dictionaries (7.3.7). The
// error text names what is wrong and its offset in the lexer's bytes.
Result<Object> parseObject(Lexer& lex, int maxDepth);

// What reading indirect objects may ask of the document being read.
struct ParseContext {
  // The integer behind an indirect stream /Length, asked while the object
  // table is being built; nullopt when it is not known. Asked once per object.
  std::function<std::optional<int64_t>(Ref)> length;
  std::map<uint32_t, std::optional<int64_t>> lengths;
  // Offsets of every "endstream" in the input, found once on first need, so
  // that streams without a usable /Length cost no repeated searches.
  std::vector<size_t> endstreams;
  bool endstreamsFound = false;
  // Bytes examined by reads that failed: a rebuild bounds them, since on
  // failure it goes on with the next header, possibly inside the same bytes.
  uint64_t failedBytes = 0;
};

struct IndirectObjectAt {
  Ref ref;
  Object obj;
  size_t end = 0;               // offset just after the object
  bool lengthRepaired = false;  // /Length was unusable: the data ends at "endstream"
};

// The object "N G obj ... endobj" at `offset` in the input, read through
// doc.image. A stream's data stays in the input (InputData) and its /Length
// is set to the data's real size. Errors are
// complete messages naming the object and the offset.
Result<IndirectObjectAt> parseIndirectObject(const Document& doc, size_t offset,
                                             ParseContext& context);

// `what` as the error of object `r` in the file, at `offset` where that is
// known: "pdf: object N G at offset X: what". The kind stays.
Error objectError(const Error& what, Ref r, std::optional<size_t> offset);

// The integer of object `num` when "num G obj" followed by an integer (not a
// reference) stands at `offset`: the cheap read behind an indirect /Length.
std::optional<int64_t> integerObjectAt(const FileImage& image, size_t offset, uint32_t num);

}  // namespace sw::pdf
