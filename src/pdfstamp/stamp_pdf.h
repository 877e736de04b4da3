// The rewrite of one PDF: its source in, read, checked, optimised, stamped and
// written out.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "base/byte_sink.h"
#include "base/byte_source.h"
#include "base/error.h"
#include "pdf/document.h"
#include "pdfstamp/stamp_spec.h"

namespace sw::pdfstamp {

// The page-stamping step of the rewrite (tests pass one that does nothing).
using StampStep = std::function<Error(pdf::Document&, const StampSpec&)>;

struct FontCache;  // font_choice.h

// stampDocument, with what it notes going to `notes` and the fonts it needs
// kept in `fonts`, when given.
StampStep stampEveryPage(std::vector<std::string>* notes = nullptr, FontCache* fonts = nullptr);

// Rewrites the PDF in `bytes` with `stampStep` and hands the output to
// `sink`, written at `now`. On failure `sink` may have taken a part of it.
Error stampPdf(std::string bytes, const StampSpec& stamp, const StampStep& stampStep,
               std::time_t now, const ByteSink& sink);
// The same from `source`, which is read up to the end of the writing.
Error stampPdf(std::shared_ptr<const ByteSource> source, const StampSpec& stamp,
               const StampStep& stampStep, std::time_t now, const ByteSink& sink);

// Runs a PDF job; what it throws becomes its error (out of memory, or an
// internal fault).
Error guardPdfJob(const std::function<Error()>& job);

}  // namespace sw::pdfstamp
