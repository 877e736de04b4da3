#include "pdfstamp/prepare_output.h"

#include "pdf/info.h"
#include "pdf/writer.h"

namespace sw::pdfstamp {
namespace {

// Usage-rights signatures (/UR3, older /UR) cover the input's exact bytes,
// which a rewrite changes: viewers would call the document altered and turn
// its extended features off. Other signatures (/DocMDP) stay, broken as by
// any change.
void dropUsageRights(pdf::Document& doc, pdf::Dict& catalog) {
  pdf::Object* perms = catalog.get("Perms");
  pdf::Object* resolved = perms ? doc.resolveMut(*perms) : nullptr;
  pdf::Dict* rights = resolved ? resolved->as<pdf::Dict>() : nullptr;
  if (!rights) return;
  rights->erase("UR3");
  rights->erase("UR");
  if (rights->empty()) catalog.erase("Perms");
}

}  // namespace

Error prepareOutput(pdf::Document& doc, std::time_t now, uint64_t sourceSize) {
  if (Error e = pdf::checkWritable(doc)) return e;
  pdf::Dict& catalog = *doc.catalog();
  catalog.erase("Version");
  dropUsageRights(doc, catalog);
  if (auto info = pdf::updateInfo(doc, now); !info) return info.error();
  return pdf::updateFileId(doc, now, sourceSize);
}

}  // namespace sw::pdfstamp
