#include "pdfstamp/winansi.h"

#include <gtest/gtest.h>

namespace sw::pdfstamp {
namespace {

TEST(WinAnsi, MapsUtf8AndKeepsOtherBytes) {
  const struct {
    const char* name;
    std::string in;
    // A literal is split where a hex escape would take in the next character: "\x805" would be a
    // single escape.
    std::string out;
  } cases[] = {
      {"ascii", "Draft (v2)", "Draft (v2)"},
      {"euro", "\u20AC5", "\x80" "5"},
      {"curly quotes", "\u2018a\u2019 \u201Cb\u201D", "\x91" "a\x92 \x93" "b\x94"},
      {"dashes and ellipsis", "\u2013\u2014\u2026", "\x96\x97\x85"},
      {"last cp1252 code", "\u0178", "\x9F"},
      {"latin-1", "caf\u00E9 \u00FF", "caf\xE9 \xFF"},
      {"C1 control as itself", "\u0080", "\x80"},
      {"chinese becomes spaces", "\u4E2D\u6587A", "  A"},
      {"astral becomes one space", "\U0001F600", " "},
      // Not valid UTF-8: every byte stays as typed.
      {"code page 1252 text", "caf\xE9 \x80", "caf\xE9 \x80"},
      {"invalid byte among UTF-8", "\u20AC\xFF", "\xE2\x82\xAC\xFF"},
      {"overlong slash", "a\xC0\xAF", "a\xC0\xAF"},
      {"surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"cut off at the end", "ab\xE2\x82", "ab\xE2\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(toWinAnsi(c.in), c.out) << c.name;
}

}  // namespace
}  // namespace sw::pdfstamp
