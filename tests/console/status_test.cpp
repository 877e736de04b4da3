#include "status.h"

#include <gtest/gtest.h>

namespace sw {
namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

TEST(StatusLine, PaddingAndReplacement) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string twenty(20, 'a'), sixty(60, 'b'), seventy(70, 'c');
  std::string chinese;
  for (int i = 0; i < 30; ++i) chinese += "水";
  struct Case {
    const char* what;
    std::string text;
    bool terminal;
    std::string line;
  };
  const Case cases[] = {
      {"empty", "", false, "\r[Status] " + blanks(60)},
      {"20 characters", twenty, false, "\r[Status] " + twenty + blanks(40)},
      {"60 characters", sixty, false, "\r[Status] " + sixty},
      {"longer: whole, no blanks", seventy, true, "\r[Status] " + seventy},
      {"each Chinese character counts one", chinese, false, "\r[Status] " + chinese + blanks(30)},
      {"percent signs literal", "100% %s %v", false, "\r[Status] 100% %s %v" + blanks(50)},
      {"invalid bytes kept when redirected", "a\xFF\xC3", false,
       "\r[Status] a\xFF\xC3" + blanks(57)},
      {"invalid bytes replaced on a terminal", "a\xFF\xC3", true,
       "\r[Status] a" + fffd + fffd + blanks(57)},
      {"overlong form is two invalid bytes", "\xC0\xAF", false, "\r[Status] \xC0\xAF" + blanks(58)},
      {"C0, DEL and C1 controls replaced", "\x1B[2J\t\r\n\x7F\xC2\x9B", false,
       "\r[Status] " + fffd + "[2J" + fffd + fffd + fffd + fffd + fffd + blanks(51)},
      {"controls replaced on a terminal too", std::string("\0x", 2), true,
       "\r[Status] " + fffd + "x" + blanks(58)},
      {"U+00A0 is no control", "\xC2\xA0", false, "\r[Status] \xC2\xA0" + blanks(59)},
  };
  for (const Case& c : cases) EXPECT_EQ(statusLine(c.text, c.terminal), c.line) << c.what;
}

}  // namespace
}  // namespace sw
