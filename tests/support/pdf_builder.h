// PDF documents for tests: files built as text with correct offsets, and
// documents built in memory.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf/document.h"

namespace sw::test {

struct FixtureObject {
  uint32_t num;
  std::string body;  // the text between "N G obj\n" and "\nendobj\n"
  uint16_t gen = 0;
};

struct Fixture {
  std::string bytes;
  std::map<uint32_t, size_t> offsets;  // where each "N G obj" starts
  size_t xref = 0;                     // where "xref" starts
};

// A file with a classic cross-reference table for `objects` (numbered 1 to
// the highest, missing ones free) and a trailer holding /Size and `trailer`.
Fixture buildPdf(const std::vector<FixtureObject>& objects, const std::string& trailer = "/Root 1 0 R",
                 const std::string& version = "1.4");

// The same with a cross-reference stream (/W [1 4 2], not compressed) as the
// last object, numbered one past the highest; `dict` goes into its
// dictionary (/Root, /Index, a /Size that overrides the computed one, ...).
Fixture buildPdfWithXrefStream(const std::vector<FixtureObject>& objects,
                               const std::string& dict = "/Root 1 0 R", const std::string& version = "1.5");

// A stream object's body with a direct /Length.
std::string streamBody(std::string_view data, const std::string& dictExtra = "");

// Catalog 1, page tree 2, pages 3 and 4 with content streams 5 and 6.
std::vector<FixtureObject> twoPages();

// What twoPages() draws, page by page.
extern const std::vector<std::string> kTwoPagesContent;

// The decoded content of every page, walking /Kids from the catalog; a page
// whose content cannot be read gives the error's text.
std::vector<std::string> pageContents(const pdf::Document& doc);

// The reader had to rebuild the object table by scanning.
bool wasRebuilt(const pdf::Document& doc);

std::shared_ptr<const std::string> shared(std::string s);

pdf::Dict dictOf(std::initializer_list<std::pair<const char*, pdf::Object>> entries);

pdf::Object streamOf(std::string data, pdf::Dict dict = {});

// A stream whose dictionary is written as PDF text, such as "<< /Filter /Fl >>".
pdf::Stream streamWith(std::string_view dictText, std::string data);

// Catalog 1 0, page tree root 2 0, then per page a page and its content
// stream; every page uses the font /F1 (one shared font object).
pdf::Document pagesDocument(int pageCount);

// zlib data inflated as far as it goes.
std::string inflate(std::string_view data);

}  // namespace sw::test
