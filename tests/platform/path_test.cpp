/*
 * Compares joinPosix and joinWindows with tables of expected strings. No platform condition
 * surrounds them, so both styles are checked on every system. Each joins a folder and a name and
 * resolves "." and ".." in the text alone.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

namespace sw::platform {
namespace {

struct Case {
  const char* dir;
  const char* name;
  const char* joined;
};

TEST(JoinPosix, CleansLexically) {
  // In "a/../../b" the first ".." cancels "a" and the second has nothing left to cancel, so it
  // stays: "../b". After a root it is dropped instead, as in "/..". Two empty parts stay empty,
  // while "a/.." becomes ".".
  const Case cases[] = {
      {"./input", "a.pdf", "input/a.pdf"},
      {"in", "a.pdf", "in/a.pdf"},
      {"in/", "a.pdf", "in/a.pdf"},
      {"/data//in///", "b.png", "/data/in/b.png"},
      {"a/./b/../c", "x", "a/c/x"},
      {"../up", "x", "../up/x"},
      {"a/../../b", "x", "../b/x"},
      {"/..", "x", "/x"},
      {"/../..", "", "/"},
      {"/", "x", "/x"},
      {"", "a.pdf", "a.pdf"},
      {"", "", ""},
      {"a/..", "", "."},
      {".", "x", "x"},
      {"in\\sub", "x", "in\\sub/x"},  // a backslash is an ordinary character here
      {"in", "..x", "in/..x"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(joinPosix(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

TEST(JoinWindows, CleansLexicallyWithDrivesAndShares) {
  // A folder ending in ':' takes the name without a separator, since "D:a.pdf" is relative to the
  // drive's current folder and "D:\a.pdf" is not. A ".." cannot climb above a drive's root or a
  // share, so "d:/x/../.." ends at "d:\".
  const Case cases[] = {
      {"./input", "a.pdf", "input\\a.pdf"},
      {"C:/data//in/", "b.png", "C:\\data\\in\\b.png"},
      {"in", "a.pdf", "in\\a.pdf"},
      {"in\\", "a.pdf", "in\\a.pdf"},
      {"", "a.pdf", "a.pdf"},
      {"", "", ""},
      {"D:", "a.pdf", "D:a.pdf"},
      {"D:\\", "a.pdf", "D:\\a.pdf"},
      {"d:/x/../..", "a.pdf", "d:\\a.pdf"},
      {"D:..", "a.pdf", "D:..\\a.pdf"},
      {"D:", "", "D:."},
      {"\\\\host\\share", "a.pdf", "\\\\host\\share\\a.pdf"},
      {"//host/share/in/../x", "a.pdf", "\\\\host\\share\\x\\a.pdf"},
      {"\\\\host\\share\\..\\..", "a.pdf", "\\\\host\\share\\a.pdf"},
      {"\\\\host", "a.pdf", "\\\\host\\a.pdf"},      // an unfinished prefix takes the name as share
      {"\\\\host\\share", "", "\\\\host\\share\\"},  // the share's root
      {"\\in\\.\\sub\\..", "a.pdf", "\\in\\a.pdf"},
      {"\\..", "a.pdf", "\\a.pdf"},
      {"..\\..\\in", "a.pdf", "..\\..\\in\\a.pdf"},
      {"in/", "/a.pdf", "in\\a.pdf"},
      {"x/../c:", "a.pdf", ".\\c:a.pdf"},  // not turned into drive c:
      {"ab:", "c", "ab:c"},
      {"a/..", "", "."},
      {"\\\\?\\C:\\devq\\in", "p.png", "\\\\?\\C:\\devq\\in\\p.png"},
      {"\\\\.\\C:\\devq\\in", "p.png", "\\\\.\\C:\\devq\\in\\p.png"},
      {"//./C:/devq/in/../x", "p.png", "\\\\.\\C:\\devq\\x\\p.png"},
      {"\\\\.\\UNC\\host\\share", "p.png", "\\\\.\\UNC\\host\\share\\p.png"},
      {"\\\\..\\x", "p.png", "\\x\\p.png"},  // ".." is no device prefix
  };
  for (const Case& c : cases)
    EXPECT_EQ(joinWindows(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

}  // namespace
}  // namespace sw::platform
