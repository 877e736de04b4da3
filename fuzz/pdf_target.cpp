// Arbitrary bytes through the PDF component, all in memory: read, decode
// every stream, check, optimise and write; then the output read back must
// hold the same pages and the same objects as written, and must take the
// stamp and be written again.
#include <memory>
#include <string>

#include "pdf/check.h"
#include "pdf/filters.h"
#include "pdf/optimise.h"
#include "pdf/pages.h"
#include "pdf/reader.h"
#include "pdf/serialize.h"
#include "pdf/stream_data.h"
#include "pdf/writer.h"
#include "pdfstamp/font_choice.h"
#include "pdfstamp/prepare_output.h"
#include "pdfstamp/stamp_document.h"
#include "pdfstamp/stamp_spec.h"
#include "targets.h"

namespace sw::fuzz {
namespace {

using namespace sw::pdf;

// An object as the writer prints it (a stream: its dictionary without
// /Length, then its stored bytes), so that reals compare as written.
std::string printed(const Document& doc, const Object& o, const KeepRef& keep) {
  std::string out;
  if (const Stream* s = o.as<Stream>()) {
    appendStreamDict(out, s->dict, 0, keep);
    auto data = storedBytes(doc, *s);
    out.append(data ? *data : "<unreadable>");
  } else {
    appendObject(out, o, keep);
  }
  return out;
}

size_t pageCount(const Document& doc) {
  auto pages = pageList(doc);
  return pages ? pages->size() : 0;
}

}  // namespace

void pdfTarget(std::string_view input) {
  // Smaller bounds than in production keep each run fast; the checks behind
  // them are the same.
  Limits limits;
  limits.maxDecodedBytes = 8 << 20;
  limits.decodedBudgetFloor = 16 << 20;
  auto bytes = std::make_shared<const std::string>(input);
  Result<Document> doc = readDocument(bytes, limits);
  if (!doc) return;
  for (const auto& [num, o] : doc->objects)
    if (const Stream* s = o.obj.as<Stream>()) (void)decodeStream(*doc, *s);
  if (checkAndRepair(*doc) || optimiseDocument(*doc)) return;
  if (pdfstamp::prepareOutput(*doc, 1700000000, input.size())) return;
  const WriteOptions options;
  Result<std::string> written = writeDocument(*doc, options);
  if (!written) return;

  // What was written reads back: every object as it was written, the pages alike.
  Result<Document> back = readDocument(std::make_shared<const std::string>(*written), limits);
  check(back.has_value());
  KeepRef keep = [&](Ref r) { return back->find(r) != nullptr; };
  for (const auto& [num, entry] : back->objects) {
    const Object* before = doc->find(Ref{num, entry.gen});
    check(before && printed(*doc, *before, keep) == printed(*back, entry.obj, keep));
  }
  check(pageCount(*back) == pageCount(*doc));

  static const pdfstamp::StampSpec stamp =
      *pdfstamp::parseStamp("x", "points:48, rotation:45, op:0.300000, color:#FF0000");
  static pdfstamp::FontCache fonts;  // a PDF/A input's stand-in font, looked for once
  if (pdfstamp::stampDocument(*back, stamp, nullptr, &fonts)) return;
  (void)writeDocument(*back, options);
}

}  // namespace sw::fuzz
