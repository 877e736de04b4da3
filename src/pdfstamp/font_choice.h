// Choosing the font for a stamp text that WinAnsi cannot hold.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pdfstamp/stamp_font.h"
#include "platform/fonts.h"

namespace sw::pdfstamp {

struct FontChoice {
  std::shared_ptr<const StampFont> font;  // null when no font holds every character
  char32_t missing = 0;  // then the first character where every font falls short
  bool missingEverywhere = false;  // no font has it at all, not just with the text before it
};

// Where fonts come from; tests put their own in.
struct FontSources {
  std::function<std::vector<platform::FontFace>(std::u32string_view)> candidates;
  std::function<Result<std::shared_ptr<const StampFont>>(const platform::FontFace&)> load;
};

// With `setting` (SEALWICK_FONT) not empty, that face or its error. Otherwise
// the first candidate that loads, allows embedding and holds all of `chars`;
// candidates that fail any of these are passed over.
Result<FontChoice> chooseFont(std::u32string_view chars, std::string_view setting,
                              const FontSources& sources);

// chooseFont with SEALWICK_FONT, the installed fonts and the stamp font
// loader, done once per distinct `text` (and SEALWICK_FONT) and kept for the
// run of the program.
Result<FontChoice> fontForText(const std::string& text, std::u32string_view chars);

}  // namespace sw::pdfstamp
