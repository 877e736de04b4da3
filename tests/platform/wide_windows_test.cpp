// The UTF-8/UTF-16 boundary on its own: what a name the file system cannot
// store under wine (an unpaired surrogate) turns into, and what invalid
// UTF-8 from a tasks file turns into before it reaches the wide API.
#include "platform/wide_windows.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace sw::platform {
namespace {

TEST(Wide, UnpairedSurrogatesNarrowToTheReplacementCharacter) {
  const struct {
    std::wstring wide;
    std::string utf8;
  } cases[] = {
      {L"a\xD800.pdf", "a\xEF\xBF\xBD.pdf"},                 // a high half alone
      {L"\xDC00", "\xEF\xBF\xBD"},                           // a low half alone
      {L"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD"},         // halves the wrong way round
      {L"\xD83D\xDCC4", "\xF0\x9F\x93\x84"},                 // a pair: one character
      {L"\x62A5\x544A", "\xE6\x8A\xA5\xE5\x91\x8A"},         // 报告
      {L"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(narrow(c.wide), c.utf8);
}

TEST(Wide, InvalidUtf8WidensToReplacementCharacters) {
  for (const std::string bad : {"\xFF", "\xE6\x8A", "\xC0\xAF", "\xED\xA0\x80", "\x80\x80"}) {
    const std::wstring wide = widen("a" + bad + "b");
    ASSERT_GE(wide.size(), 3u) << bad;
    EXPECT_EQ(wide.front(), L'a');
    EXPECT_EQ(wide.back(), L'b');
    EXPECT_TRUE(std::all_of(wide.begin() + 1, wide.end() - 1, [](wchar_t c) { return c == 0xFFFD; }))
        << bad;
  }
  EXPECT_EQ(narrow(widen("Z:\\\xE6\x8A\xA5 \xF0\x9F\x93\x84")), "Z:\\\xE6\x8A\xA5 \xF0\x9F\x93\x84");
}

}  // namespace
}  // namespace sw::platform
