/*
 * Finds content streams that are drawn more than once, and wraps waiting page content in batches.
 * encodePending works in two phases: in parallel, each job rewrites its own stream and records the
 * outcome in its own slot; then a serial pass does what touches the document as a whole, such as
 * adding streams and charging memory. Jobs must therefore name distinct streams, which is why
 * shared ones are kept out of them.
 */
#include "pdfstamp/stamp_run.h"

#include <algorithm>
#include <atomic>

#include "pdf/filters.h"
#include "pdfstamp/page_content.h"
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
      // insert reports false for a number already seen: pages with /Contents 5 and [5 6] give {5}.
      if (const pdf::Ref* ref = item.as<pdf::Ref>(); ref && !seen.insert(ref->num).second) {
        shared.insert(ref->num);
      }
    };
    // The array may itself be reached by reference; its items are counted then, not the array's
    // own number.
    if (const pdf::Array* items = doc.resolve(*contents).as<pdf::Array>()) {
      for (const pdf::Object& item : *items) count(item);
    } else {
      count(*contents);
    }
  }
  return shared;
}

Error encodePending(pdf::Document& doc, StampRun& stampRun) {
  std::vector<StampRun::Wrapping> jobs = std::move(stampRun.pending);
  // A moved-from vector has no promised content; clearing it leaves the batch empty even when an
  // error returns early below.
  stampRun.pending.clear();
  stampRun.pendingBytes = 0;
  // The streams decoded side by side share what is left of the budget; each
  // may pass what the others have left it only while they are at work.
  const uint64_t budget = pdf::decodeBudget(doc);
  // min keeps the unsigned subtraction from wrapping: a budget of 100 with 120 decoded leaves 0.
  const uint64_t left = budget - std::min(budget, doc.decodedBytes);
  std::atomic<uint64_t> decoded{0};
  std::vector<Error> errors(jobs.size());
  // char, not bool: std::vector<bool> packs bits, and threads setting neighbouring ones would
  // race.
  std::vector<char> undecodable(jobs.size(), 0);
  platform::forEachParallel(jobs.size(), [&](size_t i) {
    StampRun::Wrapping& job = jobs[i];
    const uint64_t rest = left - std::min(left, decoded.load());
    // Splicing is tried first; only where it gives no result is the stream decoded whole and
    // encoded again.
    if (auto spent = pdf::spliceStream(doc, *job.stream, job.head, job.tail, rest)) {
      decoded += *spent;
      return;
    }
    uint64_t spent = 0;
    auto data = pdf::decodeStreamWithin(doc, *job.stream, rest, spent);
    decoded += spent;
    if (!data) {
      // Only flagged here, since wrapping apart adds streams to the document, which must wait for
      // the serial loop.
      undecodable[i] = 1;
      return;
    }
    data->insert(0, job.head);
    *data += job.tail;
    errors[i] = pdf::encodeStream(doc, *job.stream, *data);
  });
  doc.decodedBytes += decoded;
  if (Error e = pdf::budgetSpent(doc)) return e;

  uint64_t encoded = 0;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (undecodable[i]) {
      // Its /Contents grows by the new streams.
      pdf::Dict& page = *jobs[i].pageDict;
      const uint64_t before = page.get("Contents") ? doc.bytesOf(*page.get("Contents")) : 0;
      if (Error e = wrapApart(doc, page, jobs[i].head, jobs[i].tail)) return e;
      // stampPage charges the page's dictionary before this wrapping happens, so the growth is
      // counted here.
      encoded += doc.growthSince(before, *page.get("Contents"));
    } else if (errors[i]) {
      return errors[i].withContext("page " + std::to_string(jobs[i].page), pdf::kLayer);
    } else {
      encoded += jobs[i].stream->data.size();
    }
  }
  return doc.charge(encoded);
}

Error pageError(int number, std::string_view what) {
  return Error::damaged(std::string(what))
      .withContext("page " + std::to_string(number), pdf::kLayer);
}

}  // namespace sw::pdfstamp
