// The text stamp: its settings, parsed from the task's text and the stamp
// description, and its drawing for one page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "pdfstamp/stamp_font.h"

namespace sw::pdfstamp {

struct StampSpec {
  std::string text;  // the task's text, bytes as read
  std::string font = "Helvetica";
  // The font for a text that WinAnsi cannot hold; null: Helvetica.
  std::shared_ptr<const StampFont> face;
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
Result<StampSpec> parseStamp(std::string_view text, std::string_view wmStr);

struct StampLayout {
  std::string content;  // the form XObject's content stream
  double width = 0;     // bounding box, lower-left corner at the origin
  double height = 0;
  bool pageDependent = false;
  // With a font: each glyph drawn and the text it stands for.
  std::vector<std::pair<uint32_t, std::string>> glyphs;
};

// The stamp's form content and box for page `page` (1-based) of `pageCount`
// on a viewport of `width` x `height`. The widest line spans half the width,
// in whole points, unless the box turned by the stamp's rotation would then
// leave the viewport: then the size is the largest, in hundredths, that
// fits. Never fails: where the text is too wide for the page (or nothing can
// be measured) the size and box are 0.
StampLayout layoutStamp(const StampSpec& stamp, int page, int pageCount, double width,
                        double height);

}  // namespace sw::pdfstamp
