/*
 * Builds the form XObject that carries a laid-out stamp, with its font and its layer, and stores
 * it in the document after the resources it refers to.
 */
#include "pdfstamp/stamp_form.h"

#include <utility>

#include "pdf/filters.h"

namespace sw::pdfstamp {

using pdf::Array;
using pdf::Dict;
using pdf::makeName;
using pdf::Ref;

Result<Ref> formFor(pdf::Document& doc, const StampLayout& layout, StampRun& stampRun) {
  const std::pair key{layout.width, layout.height};
  // The key holds only the box size, which cannot tell page-dependent texts apart: in Helvetica
  // "1" and "2" are equally wide, so page 2 would get page 1's form.
  if (!layout.pageDependent) {
    if (auto it = stampRun.forms.find(key); it != stampRun.forms.end()) return it->second;
  }
  Dict fonts;
  fonts.set("F1", stampRun.font);
  Dict resources;
  resources.set("Font", fonts);
  resources.set("ProcSet", Array{makeName("PDF"), makeName("Text"), makeName("ImageB"),
                                 makeName("ImageC"), makeName("ImageI")});
  auto resourcesRef = doc.add(resources);
  if (!resourcesRef) return resourcesRef;

  pdf::Stream form;
  form.dict.set("Type", makeName("XObject"));
  form.dict.set("Subtype", makeName("Form"));
  form.dict.set("BBox", Array{0, 0, layout.width, layout.height});
  form.dict.set("Matrix", Array{1, 0, 0, 1, 0, 0});
  form.dict.set("OC", stampRun.layer);
  form.dict.set("Resources", *resourcesRef);
  form.dict.set("Filter", makeName("FlateDecode"));
  form.setData(pdf::flateEncode(layout.content));
  auto ref = doc.add(std::move(form));
  // Only a form the document took is kept, so a failed add leaves no entry for later pages to
  // find.
  if (ref && !layout.pageDependent) stampRun.forms.emplace(key, *ref);
  return ref;
}

}  // namespace sw::pdfstamp
