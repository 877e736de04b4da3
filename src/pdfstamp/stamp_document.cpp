#include "pdfstamp/stamp_document.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/pages.h"
#include "pdf/xmp.h"
#include "pdfstamp/font_choice.h"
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
Result<pdf::Ref> newLayer(pdf::Document& doc) {
  Dict usage = dictOf({{"PageElement", dictOf({{"Subtype", makeName("FG")}})},
                       {"View", dictOf({{"ViewState", makeName("ON")}})},
                       {"Print", dictOf({{"PrintState", makeName("ON")}})},
                       {"Export", dictOf({{"ExportState", makeName("ON")}})}});
  return doc.add(dictOf(
      {{"Type", makeName("OCG")}, {"Name", pdf::makeString("Watermark")}, {"Usage", usage}}));
}

// PDF/A-2 and later want every layer configuration named and none with /AS.
bool namesConfigs(int pdfaPart) { return pdfaPart >= 2; }

// The default configuration of a layer list made for the stamp: the layer
// on, and where the rules allow, switched by usage so that viewers that heed
// /AS print and export it too.
Dict newConfig(pdf::Ref layer, int pdfaPart) {
  if (namesConfigs(pdfaPart)) {
    return dictOf({{"Name", pdf::makeString("Default")},
                   {"ON", Array{layer}},
                   {"Order", Array{}},
                   {"RBGroups", Array{}}});
  }
  return dictOf(
      {{"AS", Array{usageFor("View", layer), usageFor("Print", layer), usageFor("Export", layer)}},
       {"ON", Array{layer}},
       {"Order", Array{}},
       {"RBGroups", Array{}}});
}

bool isWatermarkLayer(const pdf::Document& doc, const Object& group) {
  const Dict* d = group.is<pdf::Ref>() ? doc.resolve(group).as<Dict>() : nullptr;
  const Object* name = d ? d->get("Name") : nullptr;
  return name && *name == pdf::makeString("Watermark");
}

// The array behind `key` of `config`, or nullptr.
Array* listOf(pdf::Document& doc, Dict& config, const char* key) {
  Object* entry = config.get(key);
  Object* list = entry ? doc.resolveMut(*entry) : nullptr;
  return list ? list->as<Array>() : nullptr;
}

// Puts `layer` into the default configuration's /ON list, so that it shows
// whatever the configuration's base state is, and at the end of its /Order,
// where there is one, so that a viewer's layer panel lists it.
void switchOn(pdf::Document& doc, Dict& props, pdf::Ref layer, int pdfaPart) {
  Object* d = props.get("D");
  Object* config = d ? doc.resolveMut(*d) : nullptr;
  if (!config || !config->is<Dict>()) {
    Dict on = dictOf({{"ON", Array{layer}}});
    if (namesConfigs(pdfaPart)) on.set("Name", pdf::makeString("Default"));
    props.set("D", std::move(on));
    return;
  }
  Dict& defaults = *config->as<Dict>();
  if (Array* on = listOf(doc, defaults, "ON")) {
    if (std::find(on->begin(), on->end(), Object(layer)) == on->end()) on->push_back(layer);
  } else {
    defaults.set("ON", Array{layer});
  }
  if (Array* order = listOf(doc, defaults, "Order")) order->push_back(layer);
  if (namesConfigs(pdfaPart) && !defaults.get("Name")) defaults.set("Name", pdf::makeString("Default"));
}

// The stamp's layer: the "Watermark" group of an earlier stamp, else a new
// one. The document's own layers may be off by default or hidden by the
// user, so the stamp never joins them; a new layer is added after them and
// switched on, their settings left as they were.
Result<pdf::Ref> stampLayer(pdf::Document& doc, int pdfaPart) {
  Dict* catalog = doc.catalog();
  if (!catalog) return Error::damaged("pdf: document has no catalog");
  Object* props = catalog->get("OCProperties");
  Object* propsObj = props ? doc.resolveMut(*props) : nullptr;
  Dict* propsDict = propsObj ? propsObj->as<Dict>() : nullptr;
  Object* ocgs = propsDict ? propsDict->get("OCGs") : nullptr;
  Object* groupsObj = ocgs ? doc.resolveMut(*ocgs) : nullptr;
  if (groupsObj && !groupsObj->isNull()) {
    // fixed text: users and scripts match it (both texts below)
    Array* groups = groupsObj->as<Array>();
    if (!groups) return Error::damaged("pdf: OCProperties: corrupt OCGs element");
    if (!groups->empty()) {
      if (!groups->front().is<pdf::Ref>())
        return Error::damaged("pdf: OCProperties: corrupt OCGs element");
      for (const Object& group : *groups) {
        if (isWatermarkLayer(doc, group)) return *group.as<pdf::Ref>();
      }
      // The object table is a map: adding leaves the pointers above valid.
      auto layer = newLayer(doc);
      if (!layer) return layer;
      const pdf::Ref made = *layer;
      groups->emplace_back(made);
      switchOn(doc, *propsDict, made, pdfaPart);
      return made;
    }
  }

  auto layer = newLayer(doc);
  if (!layer) return layer;
  catalog->set("OCProperties", dictOf({{"OCGs", Array{*layer}}, {"D", newConfig(*layer, pdfaPart)}}));
  return layer;
}

int pdfaPartOf(const pdf::Document& doc) {
  std::optional<std::string> packet = pdf::metadataPacket(doc);
  return packet ? pdf::pdfaPart(*packet) : 0;
}

// The claim goes (the XMP's pdfaid entries) rather than claim what the
// stamped document is not, and a note says so and why.
void dropPdfAClaim(pdf::Document& doc, int part, std::string_view why,
                   std::vector<std::string>* notes) {
  std::optional<std::string> packet = pdf::metadataPacket(doc);
  if (!packet) return;
  std::string next = *packet;
  for (const char* name : {"part", "conformance", "amd", "corr"}) {
    next = pdf::withoutXmpProperty(next, pdf::kPdfAIdNamespace, name);
  }
  const bool dropped = !pdf::setMetadataPacket(doc, next);
  if (notes) {
    const std::string claim = "PDF/A-" + std::to_string(part) + " claim ";
    notes->push_back(dropped ? claim + "removed: " + std::string(why)
                             : claim + "kept though the stamp breaks it: the metadata "
                                       "cannot be rewritten");
  }
}

}  // namespace

Error stampDocument(pdf::Document& doc, const StampSpec& given, std::vector<std::string>* notes,
                    FontCache* fonts) {
  const int claimed = pdfaPartOf(doc);
  StampSpec stamp = given;
  // PDF/A-1 allows neither layers nor transparency, so a document stamped
  // as drawn no longer is one; later parts allow both but want every font
  // embedded, Helvetica's stand-in too.
  std::string_view breaks;
  if (claimed == 1) {
    breaks = "the stamp's layer and transparency break it";
  } else if (claimed >= 2 && !stamp.face) {
    FontCache once;
    stamp.face = helveticaStandIn(fonts ? *fonts : once);
    stamp.standsInForHelvetica = stamp.face != nullptr;
    if (!stamp.face) breaks = "no font with Helvetica's widths is installed to embed for the stamp";
  }
  const int keptPart = breaks.empty() ? claimed : 0;

  StampRun stampRun;
  auto layer = stampLayer(doc, keptPart);
  if (!layer) return layer.error();
  stampRun.layer = *layer;
  auto state = doc.add(
      dictOf({{"Type", makeName("ExtGState")}, {"CA", stamp.opacity}, {"ca", stamp.opacity}}));
  if (!state) return state.error();
  stampRun.state = *state;
  // A font of the stamp's own is made once its glyphs are known, after the pages.
  Object helvetica;
  if (!stamp.face)
    helvetica = dictOf({{"Type", makeName("Font")},
                        {"Subtype", makeName("Type1")},
                        {"BaseFont", makeName("Helvetica")},
                        {"Encoding", makeName("WinAnsiEncoding")}});
  auto font = doc.add(std::move(helvetica));
  if (!font) return font.error();
  stampRun.font = *font;

  auto pages = pdf::pageList(doc);
  if (!pages) return pages.error();
  const int count = static_cast<int>(pages->size());
  stampRun.shared = sharedContents(doc, *pages);
  for (int n = 1; n <= count; ++n) {
    if (Error e = stampPage(doc, (*pages)[static_cast<size_t>(n - 1)], n, count, stamp, stampRun)) {
      return e;
    }
  }
  if (Error e = encodePending(doc, stampRun)) return e;
  if (stamp.face) {
    if (Error e = embedFont(doc, stampRun.font, *stamp.face, stampRun.glyphs)) return e;
  }
  if (!breaks.empty()) dropPdfAClaim(doc, claimed, breaks, notes);
  doc.version = "1.7";
  return {};
}

}  // namespace sw::pdfstamp
