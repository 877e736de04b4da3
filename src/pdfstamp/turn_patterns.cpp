#include "pdfstamp/turn_patterns.h"

#include "pdf/pages.h"

namespace sw::pdfstamp {
namespace {

using pdf::Dict;
using pdf::Document;
using pdf::Object;
using pdf::Ref;

// A copy of the pattern (a tiling pattern's stream or a shading pattern's
// dictionary) with `turn` after its /Matrix; anything else as it is.
Object turnedPattern(Document& doc, const Object& value, const Matrix& turn, TurnedPatterns& turned) {
  const Ref* r = value.as<Ref>();
  if (r) {
    if (auto it = turned.find({r->num, turn}); it != turned.end()) return it->second;
  }
  Object copy = doc.resolve(value);
  Dict* dict = copy.dict();
  if (!dict) return value;
  dict->set("Matrix", matrixArray(product(matrixOf(doc, *dict), turn)));
  if (!r) return copy;
  const Ref made = doc.add(std::move(copy));
  turned.emplace(std::pair{r->num, turn}, made);
  return made;
}

}  // namespace

void turnPatterns(Document& doc, Ref pageRef, Dict& page, const Matrix& turn, TurnedPatterns& turned) {
  const Object* found = pdf::inheritedAttribute(doc, pageRef, "Resources");
  const Dict* resources = found ? doc.resolve(*found).as<Dict>() : nullptr;
  const Object* entry = resources ? resources->get("Pattern") : nullptr;
  const Dict* patterns = entry ? doc.resolve(*entry).as<Dict>() : nullptr;
  if (!patterns || patterns->empty()) return;
  Dict own = *resources;
  Dict turnedPatterns = *patterns;
  for (auto& [name, value] : turnedPatterns.entries()) value = turnedPattern(doc, value, turn, turned);
  own.set("Pattern", std::move(turnedPatterns));
  page.set("Resources", std::move(own));
}

}  // namespace sw::pdfstamp
