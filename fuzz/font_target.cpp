// Arbitrary bytes as a stamp font: load, then set a text in many scripts with
// it and embed the subset into a one-page document, all in memory. The
// document written must read back with its page.
#include <memory>
#include <string>
#include <string_view>

#include "pdf/pages.h"
#include "pdf/reader.h"
#include "pdf/writer.h"
#include "pdfstamp/stamp_document.h"
#include "pdfstamp/stamp_font.h"
#include "pdfstamp/stamp_spec.h"
#include "targets.h"

namespace sw::fuzz {
namespace {

// One page of A4 with empty content.
sw::pdf::Document onePage() {
  using namespace sw::pdf;
  Document doc;
  Dict catalog, pages, page;
  catalog.set("Type", makeName("Catalog"));
  catalog.set("Pages", Ref{2, 0});
  doc.objects[1] = {0, Object(catalog)};
  page.set("Type", makeName("Page"));
  page.set("Parent", Ref{2, 0});
  page.set("MediaBox", Array{0, 0, 595, 842});
  pages.set("Type", makeName("Pages"));
  pages.set("Kids", Array{Ref{3, 0}});
  pages.set("Count", 1);
  doc.objects[2] = {0, Object(pages)};
  doc.objects[3] = {0, Object(page)};
  doc.trailer.set("Root", Ref{1, 0});
  return doc;
}

}  // namespace

void fontTarget(std::string_view input) {
  using namespace sw::pdfstamp;
  auto font = stampFontFromBytes(std::string(input), {"fuzz.ttf", 0});
  if (!font) return;
  static const StampSpec base =
      *parseStamp("x", "points:48, rotation:45, op:0.300000, color:#FF0000");
  StampSpec stamp = base;
  stamp.text = "Aé 机密 سري שלום गोपनीय ลับ Ωж\\n%p";
  stamp.face = *font;
  sw::pdf::Document doc = onePage();
  if (stampDocument(doc, stamp)) return;
  Result<std::string> written = sw::pdf::writeDocument(doc, sw::pdf::WriteOptions{});
  check(written.has_value());
  Result<sw::pdf::Document> back = sw::pdf::readDocument(std::make_shared<const std::string>(*written));
  check(back.has_value());
  auto pages = sw::pdf::pageList(*back);
  check(pages.has_value() && pages->size() == 1);
}

}  // namespace sw::fuzz
