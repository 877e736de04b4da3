/*
 * Shortens only the last element of a path until the name fits its folder, with a hash to tell
 * shortened names apart.
 */
#include "marking/fitted_name.h"

#include "platform/fs.h"
#include "platform/path.h"

namespace sw::marking {

std::string hexDigits(uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string digits(8, '0');
  // Highest four bits first, leading zeros kept: 0x2a gives 0000002a.
  for (size_t i = 0; i < digits.size(); ++i) digits[i] = kHex[(value >> (28 - 4 * i)) & 0xF];
  return digits;
}

std::string nameTag(std::string_view text) {
  uint32_t hash = 2166136261u;
  // Without the cast, bytes above 0x7F would sign-extend where char is signed and change the tag.
  for (char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hexDigits(hash);
}

std::string fittedName(std::string_view stem, std::string_view suffix, std::string_view keep) {
  std::string whole = std::string(stem) + std::string(suffix);
  if (!platform::checkNameFits(whole)) return whole;
  const size_t folder = stem.size() - platform::lastElement(stem).size();
  // One character off at a time: a name passes the limit by a few bytes.
  for (size_t end = stem.size(); end > folder;) {
    do --end;
    while (end > folder && (static_cast<unsigned char>(stem[end]) & 0xC0) == 0x80);
    std::string cut = std::string(stem.substr(0, end)) + std::string(keep) + std::string(suffix);
    // Once the whole element is cut away, the result is returned even if it still does not fit.
    if (end == folder || !platform::checkNameFits(cut)) return cut;
  }
  return whole;
}

}  // namespace sw::marking
