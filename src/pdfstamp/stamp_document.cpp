#include "pdfstamp/stamp_document.h"

#include "pdf/pages.h"
#include "pdfstamp/stamp_page.h"

namespace sw::pdfstamp {
namespace {

using pdf::Array;
using pdf::Dict;
using pdf::makeName;
using pdf::Object;

Dict dictOf(std::initializer_list<std::pair<const char*, Object>> entries) {
  Dict d;
  for (auto& [key, value] : entries) d.set(key, value);
  return d;
}

// A usage application dictionary: the layer's usage counts for `event`.
Object usageFor(const char* event, pdf::Ref layer) {
  return dictOf(
      {{"Event", makeName(event)}, {"Category", Array{makeName(event)}}, {"OCGs", Array{layer}}});
}

// The first layer of the document, or a new "Watermark" layer that is on for
// viewing, printing and export.
Result<pdf::Ref> stampLayer(pdf::Document& doc) {
  Dict* catalog = doc.catalog();
  if (!catalog) return Error::fail("pdf: document has no catalog");
  const Object* props = catalog->get("OCProperties");
  const Dict* propsDict = props ? doc.resolve(*props).as<Dict>() : nullptr;
  const Object* ocgs = propsDict ? propsDict->get("OCGs") : nullptr;
  if (ocgs && !doc.resolve(*ocgs).isNull()) {
    const Array* groups = doc.resolve(*ocgs).as<Array>();
    if (!groups) return Error::fail("pdf: OCProperties: corrupt OCGs element");
    if (!groups->empty()) {
      const pdf::Ref* first = groups->front().as<pdf::Ref>();
      if (!first) return Error::fail("pdf: OCProperties: corrupt OCGs element");
      return *first;
    }
  }

  Dict usage = dictOf({{"PageElement", dictOf({{"Subtype", makeName("FG")}})},
                       {"View", dictOf({{"ViewState", makeName("ON")}})},
                       {"Print", dictOf({{"PrintState", makeName("ON")}})},
                       {"Export", dictOf({{"ExportState", makeName("ON")}})}});
  pdf::Ref layer = doc.add(dictOf(
      {{"Type", makeName("OCG")}, {"Name", pdf::makeString("Watermark")}, {"Usage", usage}}));
  Dict defaults = dictOf(
      {{"AS", Array{usageFor("View", layer), usageFor("Print", layer), usageFor("Export", layer)}},
       {"ON", Array{layer}},
       {"Order", Array{}},
       {"RBGroups", Array{}}});
  catalog->set("OCProperties", dictOf({{"OCGs", Array{layer}}, {"D", defaults}}));
  return layer;
}

}  // namespace

Error stampDocument(pdf::Document& doc, const StampSpec& stamp) {
  StampRun run;
  auto layer = stampLayer(doc);
  if (!layer) return layer.error();
  run.layer = *layer;
  run.state = doc.add(
      dictOf({{"Type", makeName("ExtGState")}, {"CA", stamp.opacity}, {"ca", stamp.opacity}}));
  // A font of the stamp's own is made once its glyphs are known, after the pages.
  run.font = stamp.face ? doc.add(Object{})
                        : doc.add(dictOf({{"Type", makeName("Font")},
                                          {"Subtype", makeName("Type1")},
                                          {"BaseFont", makeName("Helvetica")},
                                          {"Encoding", makeName("WinAnsiEncoding")}}));

  auto pages = pdf::pageList(doc);
  if (!pages) return pages.error();
  const int count = static_cast<int>(pages->size());
  for (int n = 1; n <= count; ++n) {
    if (Error e = stampPage(doc, (*pages)[static_cast<size_t>(n - 1)], n, count, stamp, run)) {
      return e;
    }
  }
  if (Error e = encodePending(doc, run)) return e;
  if (stamp.face) {
    if (Error e = embedFont(doc, run.font, *stamp.face, run.glyphs)) return e;
  }
  doc.version = "1.7";
  return {};
}

}  // namespace sw::pdfstamp
