// Choosing the font for a stamp text that WinAnsi cannot hold.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

using FontLoader =
    std::function<Result<std::shared_ptr<const StampFont>>(const platform::FontFace&)>;

// Where fonts come from; tests put their own in.
struct FontSources {
  std::function<std::vector<platform::FontFace>(std::u32string_view)> candidates;
  FontLoader load;
};

// With `setting` (SEALWICK_FONT) not empty, that face or its error. Otherwise
// the first candidate that loads, allows embedding and holds all of `chars`;
// candidates that fail any of these are passed over.
Result<FontChoice> chooseFont(std::u32string_view chars, std::string_view setting,
                              const FontSources& sources);

// Whether `font` can stand in for Helvetica where a document must embed its
// fonts: upright, with a glyph for the space and every character Helvetica
// draws from WinAnsi, at Helvetica's width (to a thousandth of the size) for
// those of ASCII. Set at Helvetica's widths (setAtHelveticaWidths), a text
// then keeps Helvetica's layout; the few signs beyond ASCII whose widths
// differ (Liberation Sans and Arial have other ones for the macron, the
// plus-minus, micro and division signs) show at their own width in
// Helvetica's place.
bool hasHelveticaWidths(const StampFont& font);

// The first of `faces` that loads, allows embedding and has Helvetica's
// widths; null when none does.
std::shared_ptr<const StampFont> chooseStandIn(const std::vector<platform::FontFace>& faces,
                                               const FontLoader& load);

// The fonts loaded and the choices made for a run's stamp texts. Both stay
// small: a few tasks' texts and the fonts they need; full, they start again
// rather than grow.
struct FontCache {
  std::mutex lock;  // passes may stamp on several threads
  std::map<std::pair<std::string, unsigned>, Result<std::shared_ptr<const StampFont>>> fonts;
  std::map<std::pair<std::string, std::string>, Result<FontChoice>> choices;
  // Helvetica's stand-in once looked for; null when none is installed.
  std::optional<std::shared_ptr<const StampFont>> standIn;
};

// chooseFont with SEALWICK_FONT, the installed fonts and the stamp font
// loader, done once per distinct `text` (and SEALWICK_FONT) and kept in
// `cache`.
Result<FontChoice> fontForText(const std::string& text, std::u32string_view chars,
                               FontCache& cache);

// chooseStandIn over the installed candidates, looked for once and kept in
// `cache`.
std::shared_ptr<const StampFont> helveticaStandIn(FontCache& cache);

}  // namespace sw::pdfstamp
