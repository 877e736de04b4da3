#include "pdfstamp/stamp_document.h"

#include <algorithm>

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

// A new "Watermark" layer, on for viewing, printing and export.
pdf::Ref newLayer(pdf::Document& doc) {
  Dict usage = dictOf({{"PageElement", dictOf({{"Subtype", makeName("FG")}})},
                       {"View", dictOf({{"ViewState", makeName("ON")}})},
                       {"Print", dictOf({{"PrintState", makeName("ON")}})},
                       {"Export", dictOf({{"ExportState", makeName("ON")}})}});
  return doc.add(dictOf(
      {{"Type", makeName("OCG")}, {"Name", pdf::makeString("Watermark")}, {"Usage", usage}}));
}

bool isWatermarkLayer(const pdf::Document& doc, const Object& group) {
  const Dict* d = group.is<pdf::Ref>() ? doc.resolve(group).as<Dict>() : nullptr;
  const Object* name = d ? d->get("Name") : nullptr;
  return name && *name == pdf::makeString("Watermark");
}

// Puts `layer` into the default configuration's /ON list, so that it shows
// whatever the configuration's base state is.
void switchOn(pdf::Document& doc, Dict& props, pdf::Ref layer) {
  Object* d = props.get("D");
  Object* config = d ? doc.resolveMut(*d) : nullptr;
  if (!config || !config->is<Dict>()) {
    props.set("D", dictOf({{"ON", Array{layer}}}));
    return;
  }
  Object* on = config->as<Dict>()->get("ON");
  Object* list = on ? doc.resolveMut(*on) : nullptr;
  if (list && list->is<Array>()) {
    Array& items = *list->as<Array>();
    if (std::find(items.begin(), items.end(), Object(layer)) == items.end()) items.push_back(layer);
  } else {
    config->as<Dict>()->set("ON", Array{layer});
  }
}

// The stamp's layer: the "Watermark" group of an earlier stamp, else a new
// one. The document's own layers may be off by default or hidden by the
// user, so the stamp never joins them; a new layer is added after them and
// switched on, their settings left as they were.
Result<pdf::Ref> stampLayer(pdf::Document& doc) {
  Dict* catalog = doc.catalog();
  if (!catalog) return Error::fail("pdf: document has no catalog");
  Object* props = catalog->get("OCProperties");
  Object* propsObj = props ? doc.resolveMut(*props) : nullptr;
  Dict* propsDict = propsObj ? propsObj->as<Dict>() : nullptr;
  Object* ocgs = propsDict ? propsDict->get("OCGs") : nullptr;
  Object* groupsObj = ocgs ? doc.resolveMut(*ocgs) : nullptr;
  if (groupsObj && !groupsObj->isNull()) {
    // fixed text: users and scripts match it (both texts below)
    Array* groups = groupsObj->as<Array>();
    if (!groups) return Error::fail("pdf: OCProperties: corrupt OCGs element");
    if (!groups->empty()) {
      if (!groups->front().is<pdf::Ref>()) return Error::fail("pdf: OCProperties: corrupt OCGs element");
      for (const Object& group : *groups) {
        if (isWatermarkLayer(doc, group)) return *group.as<pdf::Ref>();
      }
      // The object table is a map: adding leaves the pointers above valid.
      pdf::Ref layer = newLayer(doc);
      groups->push_back(layer);
      switchOn(doc, *propsDict, layer);
      return layer;
    }
  }

  pdf::Ref layer = newLayer(doc);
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
