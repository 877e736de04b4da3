/*
 * Puts the stamp on one page. A page rotation is first folded, with annotations and patterns
 * turned by the same matrix; then the stamp is laid out for the page box, made into a form, named
 * in the page's resources and drawn by operators added to the content. The run state passed in
 * carries forms, names, glyph texts and waiting content from page to page.
 */
#include "pdfstamp/stamp_page.h"

#include <string>
#include <utility>

#include "pdfstamp/page_content.h"
#include "pdfstamp/page_geometry.h"
#include "pdfstamp/page_resources.h"
#include "pdfstamp/stamp_form.h"
#include "pdfstamp/stamp_layout.h"

namespace sw::pdfstamp {

Error stampPage(pdf::Document& doc, pdf::Ref pageRef, int number, int count, const StampSpec& stamp,
                StampRun& stampRun) {
  pdf::Object* pageObj = doc.find(pageRef);
  pdf::Dict* page = pageObj ? pageObj->as<pdf::Dict>() : nullptr;
  if (!page) return pageError(number, "page object is not a dictionary");
  // What the page's own dictionary gains counts against the document's
  // memory, as do the objects added and the resources entered elsewhere.
  const uint64_t before = doc.bytesOf(*pageObj);

  auto box = pageBox(doc, pageRef);
  if (!box) return pageError(number, "no usable MediaBox");
  const int rotation = pageRotation(doc, pageRef);
  std::string turn;
  if (rotation != 0) {
    fold(doc, pageRef, *page, *box, rotation);
    if (auto m = turnMatrix(rotation, *box)) {
      appendMatrix(turn, *m);
      if (Error e = turnAnnotations(doc, *page, *m, rotation, stampRun.annotations)) return e;
      if (Error e = turnPatterns(doc, pageRef, *page, *m, stampRun.patterns)) return e;
    }
  }

  StampLayout layout = layoutStamp(stamp, number, count, box->w, box->h);
  for (auto& [glyph, text] : layout.glyphs) {
    auto [it, added] = stampRun.glyphs.emplace(glyph, text);
    // The first non-empty text of a glyph stays: one noted as empty and later drawn for "a" gets
    // "a", but a later "b" changes nothing.
    if (!added && it->second.empty()) it->second = std::move(text);
  }
  auto form = formFor(doc, layout, stampRun);
  if (!form) return form.error();
  const Matrix place = placeMatrix(*box, layout.width, layout.height, stamp.rotation);

  Resources res = pageResources(doc, pageRef, *page);
  auto gs = addResource(doc, res, "ExtGState", "GS", stampRun.state, stampRun.resourceNames[stampRun.state.num]);
  if (!gs) return gs.error();
  auto fm = addResource(doc, res, "XObject", "Fm", *form, stampRun.resourceNames[form->num]);
  if (!fm) return fm.error();
  if (Error e = updateContent(doc, number, *page, turn, stampOperators(place, *gs, *fm), stampRun)) return e;
  // Measured only now, when both the resources and the content have been entered for the page.
  if (Error e = doc.charge(doc.growthSince(before, *pageObj))) return e;
  // Content below the batch size stays pending, so the caller must run encodePending once more
  // after the last page.
  return stampRun.pendingBytes < doc.limits.stampBatchBytes ? Error{} : encodePending(doc, stampRun);
}

}  // namespace sw::pdfstamp
