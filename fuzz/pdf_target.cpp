// Arbitrary bytes through the PDF component: read, decode every stream,
// check, optimise and write, all in memory.
#include <memory>
#include <string>

#include "pdf/check.h"
#include "pdf/filters.h"
#include "pdf/optimise.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "targets.h"

namespace sw::fuzz {

void pdfTarget(std::string_view input) {
  using namespace sw::pdf;
  // A smaller decode bound than in production keeps each run fast; the
  // check behind it is the same.
  Limits limits;
  limits.maxDecodedBytes = 8 << 20;
  auto bytes = std::make_shared<const std::string>(input);
  Result<Document> doc = readDocument(bytes, limits);
  if (!doc) return;
  for (const auto& [num, o] : doc->objects)
    if (const Stream* s = o.obj.as<Stream>()) (void)decodeStream(*doc, *s);
  if (checkDocument(*doc) || optimiseDocument(*doc)) return;
  WriteOptions options;
  options.now = 1700000000;
  options.sourceSize = input.size();
  (void)writeDocument(*doc, options);
}

}  // namespace sw::fuzz
