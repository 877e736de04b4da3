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
                StampRun& run) {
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
      turnAnnotations(doc, *page, *m, rotation, run.annotations);
      turnPatterns(doc, pageRef, *page, *m, run.patterns);
    }
  }

  StampLayout layout = layoutStamp(stamp, number, count, box->w, box->h);
  for (auto& [glyph, text] : layout.glyphs) {
    auto [it, added] = run.glyphs.emplace(glyph, text);
    if (!added && it->second.empty()) it->second = std::move(text);
  }
  pdf::Ref form = formFor(doc, layout, run);
  const Matrix place = placeMatrix(*box, layout.width, layout.height, stamp.rotation);

  Resources res = pageResources(doc, pageRef, *page);
  std::string gs = addResource(doc, res, "ExtGState", "GS", run.state,
                               run.resourceNames[run.state.num]);
  std::string fm = addResource(doc, res, "XObject", "Fm", form, run.resourceNames[form.num]);
  updateContent(doc, number, *page, turn, stampOperators(place, gs, fm), run);
  const uint64_t after = doc.bytesOf(*pageObj);
  if (Error e = doc.charge(after > before ? after - before : 0)) return e;
  return run.pendingBytes < doc.limits.stampBatchBytes ? Error{} : encodePending(doc, run);
}

}  // namespace sw::pdfstamp
