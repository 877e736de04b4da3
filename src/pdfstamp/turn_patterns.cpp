/*
 * Gives a page its own /Pattern resources, in which each pattern's /Matrix also carries the page's
 * turn. turnPatterns copies the resource dictionaries and passes each entry to turnedPattern,
 * which looks in the caller's map before it adds a new object to the document. The page itself is
 * changed only after all entries have succeeded.
 */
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
Result<Object> turnedPattern(Document& doc, const Object& value, const Matrix& turn, TurnedPatterns& turned) {
  const Ref* r = value.as<Ref>();
  if (r) {
    if (auto it = turned.find({r->num, turn}); it != turned.end()) return Object(it->second);
  }
  Object copy = doc.resolve(value);
  Dict* dict = copy.dict();
  if (!dict) return value;
  dict->set("Matrix", matrixArray(product(matrixOf(doc, *dict), turn)));
  // A pattern written directly in the dictionary has no object number to serve as a map key, so
  // its copy goes back inline and is not shared.
  if (!r) return copy;
  auto made = doc.add(std::move(copy));
  if (!made) return made.error();
  turned.emplace(std::pair{r->num, turn}, *made);
  return Object(*made);
}

}  // namespace

Error turnPatterns(Document& doc, Ref pageRef, Dict& page, const Matrix& turn, TurnedPatterns& turned) {
  const Object* found = pdf::inheritedAttribute(doc, pageRef, "Resources");
  const Dict* resources = found ? doc.resolve(*found).as<Dict>() : nullptr;
  const Object* entry = resources ? resources->get("Pattern") : nullptr;
  const Dict* patterns = entry ? doc.resolve(*entry).as<Dict>() : nullptr;
  if (!patterns || patterns->empty()) return {};
  // Copies, because the resources may be inherited by or shared with pages that are not turned.
  Dict own = *resources;
  Dict turnedPatterns = *patterns;
  for (auto& [name, value] : turnedPatterns.entries()) {
    auto pattern = turnedPattern(doc, value, turn, turned);
    if (!pattern) return pattern.error();
    value = std::move(*pattern);
  }
  own.set("Pattern", std::move(turnedPatterns));
  page.set("Resources", std::move(own));
  return {};
}

}  // namespace sw::pdfstamp
