/*
 * Expands templates with a given page, page count and time text, and checks the shape of the
 * timestamp taken from the clock.
 */
#include "pdfstamp/placeholders.h"

#include <gtest/gtest.h>

#include <regex>

namespace sw::pdfstamp {
namespace {

TEST(Placeholders, Expand) {
  // Digits after %p are added to the page number: page 3 with %p007 gives 10. The sum may outgrow
  // 64 bits, as the 20 nines plus 1 show.
  const struct {
    const char* in;
    int page;
    int count;
    const char* out;
    bool pageDependent;
  } cases[] = {
      {"Page %p of %P", 1, 3, "Page 1 of 3", true},
      {"%p10", 3, 3, "13", true},
      {"%p007x", 3, 3, "10x", true},
      {"%p99999999999999999999", 1, 1, "100000000000000000000", true},
      {"%%p", 2, 2, "%2", true},
      {"100%%", 1, 1, "100%", false},
      {"50% off", 1, 1, "50 off", false},
      {"100%", 1, 1, "100", false},
      {"%", 1, 1, "", false},
      {"at %t", 1, 1, "at 2024-05-01 13:07", true},
      {"%v", 1, 1, "sealwick 1.0.1", true},
  };
  for (const auto& c : cases) {
    const ExpandedText e = expandPlaceholders(c.in, c.page, c.count, "2024-05-01 13:07");
    EXPECT_EQ(e.text, c.out) << c.in;
    // The flag is also true for %t and %v.
    EXPECT_EQ(e.pageDependent, c.pageDependent) << c.in;
  }
}

TEST(Placeholders, LocalTimestampLayout) {
  EXPECT_TRUE(std::regex_match(localTimestamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
}

}  // namespace
}  // namespace sw::pdfstamp
