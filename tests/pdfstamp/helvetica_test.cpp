#include "pdfstamp/helvetica.h"

#include <gtest/gtest.h>

namespace sw::pdfstamp {
namespace {

TEST(Helvetica, WidthsOfWinAnsiCodes) {
  const struct {
    unsigned char code;
    int width;
    bool draws;
  } cases[] = {
      {' ', 278, false}, {'A', 667, true},  {'a', 556, true},   {'i', 222, true},
      {'m', 833, true},  {'W', 944, true},  {'\'', 191, true},  {'`', 333, true},
      {128, 556, true},  // Euro
      {145, 222, true},  // quoteleft
      {151, 1000, true},  // emdash: a real glyph that is 1000 wide
      {255, 500, true},  // ydieresis
      // Codes without a glyph name count 1000 and draw nothing.
      {0, 1000, false},  {10, 1000, false}, {127, 1000, false}, {129, 1000, false},
      {157, 1000, false}, {160, 1000, false}, {173, 1000, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(helveticaWidth(c.code), c.width) << int(c.code);
    EXPECT_EQ(helveticaDraws(c.code), c.draws) << int(c.code);
  }
}

}  // namespace
}  // namespace sw::pdfstamp
