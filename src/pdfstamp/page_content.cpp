#include "pdfstamp/page_content.h"

#include <utility>

#include "pdf/filters.h"
#include "pdfstamp/fixed_number.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Object;

pdf::Ref newContent(pdf::Document& doc, std::string_view operators) {
  pdf::Stream s;
  s.dict.set("Filter", pdf::makeName("FlateDecode"));
  s.setData(pdf::flateEncode(operators));
  return doc.add(std::move(s));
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

Error updateContent(pdf::Document& doc, int number, pdf::Dict& page, const std::string& turn,
                    const std::string& stampOps, StampRun& run) {
  Array items;
  if (Object* contents = page.get("Contents")) {
    Object* resolved = doc.resolveMut(*contents);
    if (resolved && contents->is<pdf::Ref>() && resolved->is<pdf::Stream>()) {
      items.push_back(*contents);
    } else if (resolved && resolved->is<Array>()) {
      items = *resolved->as<Array>();
    }
  }
  if (items.empty()) {
    page.set("Contents", newContent(doc, stampOps));
    return {};
  }

  const std::string head = " q " + turn;
  const std::string tail = " Q " + stampOps;
  const bool single = items.size() == 1;
  const pdf::Ref* first = items.front().as<pdf::Ref>();
  Object* firstObj = first && !run.shared.contains(first->num) ? doc.find(*first) : nullptr;
  if (pdf::Stream* stream = firstObj ? firstObj->as<pdf::Stream>() : nullptr) {
    auto old = pdf::decodeStream(doc, *stream);
    if (old) {
      std::string data = std::move(*old);
      data.insert(0, head);
      if (single) data += tail;
      run.pendingBytes += data.size();
      run.pending.push_back({number, stream, std::move(data)});
      if (!single) {
        items.emplace_back(newContent(doc, tail));
        page.set("Contents", std::move(items));
      }
      return {};
    }
    if (Error e = pdf::budgetSpent(doc)) return e;
  }

  // Shared with another page, or not decodable: leave it as it is.
  Array wrapped;
  wrapped.reserve(items.size() + 2);
  wrapped.emplace_back(newContent(doc, head));
  for (Object& item : items) wrapped.push_back(std::move(item));
  wrapped.emplace_back(newContent(doc, tail));
  page.set("Contents", std::move(wrapped));
  return {};
}

}  // namespace sw::pdfstamp
