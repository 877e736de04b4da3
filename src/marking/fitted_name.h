// Names of our own made from a user's name, cut to fit the file system.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace sw::marking {

// `stem` followed by `suffix`, where `stem` is a path; when the last element
// would pass its folder's limit (checkNameFits), the stem's last element is
// cut at a UTF-8 character boundary until it fits, and `keep` (a short tag
// that keeps cut names apart) put between the cut stem and the suffix.
std::string fittedName(std::string_view stem, std::string_view suffix, std::string_view keep = {});

// `value` as eight lower-case hex digits, the form of every number in our
// names.
std::string hexDigits(uint32_t value);

// Eight hex digits of a 32-bit FNV-1a hash of `text`: a tag that keeps cut
// names of different long names apart.
std::string nameTag(std::string_view text);

}  // namespace sw::marking
