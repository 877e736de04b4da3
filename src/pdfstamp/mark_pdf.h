// Marking one PDF file.
#pragma once

#include <string>
#include <vector>

#include "error.h"

namespace sw::pdfstamp {

// The stamp settings for `opacity`: "points:48, rotation:45, op:0.300000,
// color:#FF0000", the opacity with six decimals ("NaN", "+Inf", "-Inf").
std::string stampDescription(double opacity);

// Stamps every page of the PDF at `src` with `text` at `opacity`, writes the
// result to `dest` and on success renames `src` to its done name (in place,
// when `dest` is empty or names the same file, the result itself takes the
// done name). Empty on success; on failure `src` keeps its name and an
// existing `dest` is unchanged. Notes on what the stamping changed beyond
// the stamp (a conformance claim removed) go to `notes` when given.
Error markPDF(const std::string& src, const std::string& dest, const std::string& text,
              double opacity, std::vector<std::string>* notes = nullptr);

}  // namespace sw::pdfstamp
