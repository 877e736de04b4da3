/*
 * Checks the console's status line and the board that passes the latest status text between
 * threads. The line tests compare exact bytes: a carriage return, the prefix, the cleaned text and
 * then blanks to wipe what stood there before. Widths are counted in columns and not in bytes, and
 * the width one line returns is what the next must cover. The board test runs a writer against a
 * reader to show that no text is seen half replaced.
 */
#include "status.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
  // The text is padded to 60 columns, not counting the prefix: 20 letters get 40 blanks, while 30
  // wide characters of two columns each get none. A replaced character takes one column, so a and
  // two bad bytes leave 57. The bytes C2 9B are one control character, U+009B, and so become one
  // replacement.
  const Case cases[] = {
      {"empty", "", false, "\r[Status] " + blanks(60)},
      {"20 characters", twenty, false, "\r[Status] " + twenty + blanks(40)},
      {"60 characters", sixty, false, "\r[Status] " + sixty},
      {"longer: whole, no blanks", seventy, true, "\r[Status] " + seventy},
      {"each Chinese character counts two columns", chinese, false, "\r[Status] " + chinese},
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
      {"trailing line breaks dropped", "illegal opacity: 50\r\n\n", true,
       "\r[Status] illegal opacity: 50" + blanks(41)},
  };
  for (const Case& c : cases) EXPECT_EQ(statusLine(c.text, c.terminal).bytes, c.line) << c.what;
}

// Each line covers the one before it and stays within the console, so a
// shorter text leaves no debris and a longer one never wraps.
TEST(StatusLine, CoversThePreviousLineAndFitsTheConsole) {
  const std::string seventy(70, 'c');
  std::string chinese;
  for (int i = 0; i < 50; ++i) chinese += "水";
  struct Case {
    const char* what;
    std::string text;
    // Both are in columns. previous includes the prefix, and 0 stands for no earlier line; a
    // console of 0 sets no limit.
    size_t previous, console;
    std::string line;
    size_t columns;
  };
  // The prefix takes 9 columns, so 60 columns of text make 69. A line stops one column short of
  // the console: at 40 it ends after 39, which leaves 30 for the text. At 13 the limit is 12, so
  // one wide character fills columns 10 and 11, and a blank takes the last because half a
  // character cannot.
  const Case cases[] = {
      {"first line: 60 columns of text", "ok", 0, 0, "\r[Status] ok" + blanks(58), 69},
      {"after a wider line: padded to its width", "ok", 100, 0, "\r[Status] ok" + blanks(89),
       100},
      {"after a narrower line: 60 still", "ok", 20, 0, "\r[Status] ok" + blanks(58), 69},
      {"console of 40: cut to 39", seventy, 0, 40, "\r[Status] " + seventy.substr(0, 30), 39},
      {"padding cut to the console too", "ok", 100, 50, "\r[Status] ok" + blanks(38), 49},
      {"a wide character is not split", chinese, 0, 13,
       "\r[Status] \xE6\xB0\xB4" + blanks(1), 12},
      {"wide text covers a wide previous line", "x", 109, 0, "\r[Status] x" + blanks(99),
       109},
      {"console narrower than the prefix", "ok", 0, 5, "\r[Sta", 4},
      {"console of one column", "ok", 3, 1, "\r", 0},
  };
  for (const Case& c : cases) {
    const StatusLine line = statusLine(c.text, true, c.previous, c.console);
    EXPECT_EQ(line.bytes, c.line) << c.what;
    EXPECT_EQ(line.columns, c.columns) << c.what;
  }
  // 50 Chinese characters fill 109 columns, which the next line covers.
  EXPECT_EQ(statusLine(chinese, true).columns, 109u);
}

TEST(StatusBoard, ReadersSeeWholeTexts) {
  StatusBoard board;
  // The two texts differ in both letter and length, so a mixture or a cut copy equals neither.
  const std::string a(1000, 'a'), b(3000, 'b');
  std::thread writer([&] {
    for (int i = 0; i < 20000; ++i) board.setLastStatus(i % 2 ? a : b);
  });
  for (int i = 0; i < 20000; ++i) {
    std::string seen = board.lastStatus();
    // Empty is allowed because the reader may look before the writer has set its first text.
    ASSERT_TRUE(seen.empty() || seen == a || seen == b);
  }
  // The writer uses board, a and b by reference, so it must end before they go out of scope.
  writer.join();
}


}  // namespace
}  // namespace sw
