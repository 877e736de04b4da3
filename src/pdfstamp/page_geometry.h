// Where a page shows and where its stamp goes: the page's box, its rotation
// folded into the box, and the matrices that turn the old content upright
// and place the stamp.
#pragma once

#include <optional>

#include "pdf/document.h"
#include "pdfstamp/turn_annotations.h"

namespace sw::pdfstamp {

// A rectangle normalised to its lower-left corner and a non-negative size.
struct Box {
  double x0 = 0, y0 = 0, w = 0, h = 0;
};

// The page's CropBox, else its MediaBox, inherited as the page tree gives
// them; none when neither is four finite numbers.
std::optional<Box> pageBox(const pdf::Document& doc, pdf::Ref page);

// The page's rotation in -270..270; 0 unless a multiple of 90.
int pageRotation(const pdf::Document& doc, pdf::Ref page);

// Turns a rotated page upright: the viewport takes its displayed shape with
// the same lower-left corner, and the page shows no rotation any more.
void fold(pdf::Document& doc, pdf::Ref pageRef, pdf::Dict& page, Box& box, int rotation);

// The matrix that puts the old content of a page folded by `rotation` upright
// into the folded viewport; none for a rotation of 0.
std::optional<Matrix> turnMatrix(int rotation, const Box& b);

// The matrix that turns a stamp box of `width` x `height` by `degrees` about
// its centre and puts that centre on the centre of `box`.
Matrix placeMatrix(const Box& box, double width, double height, double degrees);

}  // namespace sw::pdfstamp
