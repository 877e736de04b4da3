#include "pdfstamp/stamp_run.h"

#include "pdf/filters.h"
#include "platform/parallel.h"

namespace sw::pdfstamp {

std::unordered_set<uint32_t> sharedContents(const pdf::Document& doc,
                                            const std::vector<pdf::Ref>& pages) {
  std::unordered_set<uint32_t> seen, shared;
  for (pdf::Ref pageRef : pages) {
    const pdf::Object* pageObj = doc.find(pageRef);
    const pdf::Dict* page = pageObj ? pageObj->as<pdf::Dict>() : nullptr;
    const pdf::Object* contents = page ? page->get("Contents") : nullptr;
    if (!contents) continue;
    auto count = [&](const pdf::Object& item) {
      if (const pdf::Ref* ref = item.as<pdf::Ref>(); ref && !seen.insert(ref->num).second) {
        shared.insert(ref->num);
      }
    };
    if (const pdf::Array* items = doc.resolve(*contents).as<pdf::Array>()) {
      for (const pdf::Object& item : *items) count(item);
    } else {
      count(*contents);
    }
  }
  return shared;
}

Error encodePending(pdf::Document& doc, StampRun& run) {
  std::vector<Error> errors(run.pending.size());
  platform::forEachParallel(run.pending.size(), [&](size_t i) {
    StampRun::Encoding& job = run.pending[i];
    errors[i] = pdf::encodeStream(doc, *job.stream, job.data);
    job.data = std::string();
  });
  std::vector<StampRun::Encoding> done = std::move(run.pending);
  run.pending.clear();
  run.pendingBytes = 0;
  uint64_t encoded = 0;
  for (size_t i = 0; i < errors.size(); ++i) {
    if (errors[i]) {
      return errors[i].withContext("page " + std::to_string(done[i].page), pdf::kLayer);
    }
    encoded += done[i].stream->data.size();
  }
  return doc.charge(encoded);
}

Error pageError(int number, std::string_view what) {
  return Error::damaged(std::string(what))
      .withContext("page " + std::to_string(number), pdf::kLayer);
}

}  // namespace sw::pdfstamp
