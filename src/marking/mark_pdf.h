// Marking one PDF file.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "pdfstamp/stamp_pdf.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::marking {

// Stamps every page of the PDF at `src` with `text` at `opacity`, writes the
// result to `dest` and on success renames `src` to its done name (in place,
// when `dest` is empty or names the same file, the result itself takes the
// done name). Empty on success; on failure `src` keeps its name and an
// existing `dest` is unchanged. Notes on what the marking changed beyond
// the stamp (the reader's repairs, "repaired: ...", then a conformance claim
// removed) go to `notes` when given; `fonts`
// keeps the fonts a text beyond WinAnsi, or a PDF/A document, needs for later
// files.
Error markPDF(const std::string& src, const std::string& dest, const std::string& text,
              double opacity, std::vector<std::string>* notes = nullptr,
              pdfstamp::FontCache* fonts = nullptr);

// Rewrites `inPath` into `outPath` with `stamp` on every page through
// `stampStep`, then makes `inPath` done, by the routes of markThrough. A file
// over pdf::Limits::maxFileBytes is refused before it is read.
Error stampPdfFile(const std::string& inPath, const std::string& outPath,
                   const pdfstamp::StampSpec& stamp,
                   const pdfstamp::StampStep& stampStep = pdfstamp::stampEveryPage());

}  // namespace sw::marking
