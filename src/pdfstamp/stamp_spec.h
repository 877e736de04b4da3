// The text stamp's settings, parsed from the task's text and the stamp
// description.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "pdfstamp/stamp_font.h"

namespace sw::pdfstamp {

struct FontCache;  // font_choice.h

struct StampSpec {
  std::string text;  // the task's text, bytes as read
  std::string font = "Helvetica";
  // The font for a text that WinAnsi cannot hold; null: Helvetica.
  std::shared_ptr<const StampFont> face;
  // `face` stands in for Helvetica (where a document must embed its fonts):
  // the text is set as in Helvetica, in WinAnsi at Helvetica's widths.
  bool standsInForHelvetica = false;
  int startSize = 24;      // > 0; cancels out of the size rule
  double scale = 0.5;      // widest line spans this part of the page width
  double rotation = 0;     // degrees, counter-clockwise
  double opacity = 1;
  int renderMode = 0;      // fill
  double fill[3] = {0, 0, 0};
  double stroke[3] = {0.5, 0.5, 0.5};
  bool overContent = true;
  bool replaceEarlier = false;
};

// The stamp settings for `opacity`: "points:48, rotation:45, op:0.300000,
// color:#FF0000", the opacity with six decimals ("NaN", "+Inf", "-Inf").
std::string stampDescription(double opacity);

// Builds the stamp from `text` and a description such as
// "points:48, rotation:45, op:0.300000, color:#FF0000". A text that WinAnsi
// cannot hold gets the first font that holds all of it (fontForText); without
// one it is set in Helvetica with spaces for what WinAnsi lacks. Fails, before
// reading the description, for a text that is blank, whose SEALWICK_FONT
// cannot be used, or that has no character the font can draw (naming the
// first character no font has); then for a setting that is unknown,
// ambiguous or out of range.
// `fonts` keeps the fonts and choices for later calls; without it they are
// found afresh.
Result<StampSpec> parseStamp(std::string_view text, std::string_view wmStr,
                             FontCache* fonts = nullptr);

}  // namespace sw::pdfstamp
