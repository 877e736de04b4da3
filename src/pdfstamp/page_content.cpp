/*
 * Builds the operators that draw a stamp and joins them to a page's existing content.
 * updateContent takes one of three ways: a page without content gets one new stream, a page whose
 * first stream is its own has the wrapping queued in the StampRun, and other pages go through
 * wrapApart. The old content runs between q and Q, so the turn and its other graphics state
 * changes do not reach the stamp drawn after it.
 */
#include "pdfstamp/page_content.h"

#include <utility>

#include "pdf/filters.h"
#include "pdfstamp/fixed_number.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Object;

Result<pdf::Ref> newContent(pdf::Document& doc, std::string_view operators) {
  pdf::Stream s;
  s.dict.set("Filter", pdf::makeName("FlateDecode"));
  s.setData(pdf::flateEncode(operators));
  return doc.add(std::move(s));
}

// A new stream of `operators`, referred to at the end of `items`.
Error appendContent(pdf::Document& doc, Array& items, std::string_view operators) {
  auto made = newContent(doc, operators);
  if (!made) return made.error();
  items.emplace_back(*made);
  return {};
}

// The streams of the page's /Contents, a stream or an array of them.
Array contentItems(const pdf::Document& doc, const pdf::Dict& page) {
  const Object* contents = page.get("Contents");
  if (!contents) return {};
  const Object& resolved = doc.resolve(*contents);
  // Keeps the reference rather than the stream, so the page goes on naming the same object.
  if (contents->is<pdf::Ref>() && resolved.is<pdf::Stream>()) return Array{*contents};
  if (const Array* items = resolved.as<Array>()) return *items;
  return {};
}

}  // namespace

void appendMatrix(std::string& out, const Matrix& m) {
  for (double v : m) {
    appendFixed(out, v, 5);
    out += ' ';
  }
  out += "cm ";
}

std::string stampOperators(const Matrix& place, std::string_view state, std::string_view form) {
  std::string out = " /Artifact <</Subtype /Watermark /Type /Pagination >>BDC q ";
  appendMatrix(out, place);
  out.append("/").append(state).append(" gs /").append(form).append(" Do Q EMC ");
  return out;
}

// Sets /Contents only once the new streams exist, so on an error the page keeps its old content
// list.
Error wrapApart(pdf::Document& doc, pdf::Dict& page, std::string_view head, std::string_view tail) {
  Array items = contentItems(doc, page);
  Array wrapped;
  wrapped.reserve(items.size() + 2);
  if (Error e = appendContent(doc, wrapped, head)) return e;
  for (Object& item : items) wrapped.push_back(std::move(item));
  if (!tail.empty())
    if (Error e = appendContent(doc, wrapped, tail)) return e;
  page.set("Contents", std::move(wrapped));
  return {};
}

Error updateContent(pdf::Document& doc, int number, pdf::Dict& page, const std::string& turn,
                    const std::string& stampOps, StampRun& stampRun) {
  Array items = contentItems(doc, page);
  if (items.empty()) {
    auto made = newContent(doc, stampOps);
    if (!made) return made.error();
    page.set("Contents", *made);
    return {};
  }

  std::string head = " q " + turn;
  std::string tail = " Q " + stampOps;
  const pdf::Ref* first = items.front().as<pdf::Ref>();
  Object* firstObj = first && !stampRun.shared.contains(first->num) ? doc.find(*first) : nullptr;
  if (pdf::Stream* stream = firstObj ? firstObj->as<pdf::Stream>() : nullptr) {
    // The tail must follow the last stream, so [A B] becomes [A B T] at once and only the head
    // waits for A. With a single stream, head and tail both wait.
    if (items.size() > 1) {
      if (Error e = appendContent(doc, items, tail)) return e;
      page.set("Contents", std::move(items));
      tail.clear();
    }
    stampRun.pendingBytes += stream->data.size();
    // The entry points at the page and the stream, so both must stay in place until it is handled.
    stampRun.pending.push_back({number, &page, stream, std::move(head), std::move(tail)});
    return {};
  }
  // Shared with another page: left as it is.
  return wrapApart(doc, page, head, tail);
}

}  // namespace sw::pdfstamp
