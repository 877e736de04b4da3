// Turning the annotations of a page whose rotation was folded into its
// content, so that each shows where and how it showed on the rotated page.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "base/error.h"
#include "pdf/document.h"

namespace sw::pdfstamp {

// [a b c d e f]: (x, y) goes to (a x + c y + e, b x + d y + f).
using Matrix = std::array<double, 6>;

// `first` then `second`, as PDF concatenates matrices.
Matrix product(const Matrix& first, const Matrix& second);

// The /Matrix of `dict` when it is six finite numbers, else the identity.
Matrix matrixOf(const pdf::Document& doc, const pdf::Dict& dict);

// `m` as a /Matrix array, without negative zeros.
pdf::Array matrixArray(const Matrix& m);

// What one stamping run has turned already.
struct TurnedAnnotations {
  std::set<uint32_t> annotations;  // by object number: one listed on two pages turns once
  // (stream number, rotation) -> the turned copy. Copies, because one
  // appearance may serve annotations of pages turned differently, or not at all.
  std::map<std::pair<uint32_t, int>, pdf::Ref> appearances;
};

// Turns every annotation of `page` with `turn`, the matrix that moved the
// page content upright from `rotation` degrees (a multiple of 90): the
// geometry (/Rect, /QuadPoints, /L, /Vertices, /InkList, /CL), the widget's
// /MK /R and the appearance streams' /Matrix. An annotation that does not
// rotate with the page (/F NoRotate) keeps its size and upright appearance
// and stays pinned at its top-left corner, as viewers show it. The memory
// limit's error where the copied appearances pass it.
Error turnAnnotations(pdf::Document& doc, pdf::Dict& page, const Matrix& turn, int rotation,
                      TurnedAnnotations& turned);

}  // namespace sw::pdfstamp
