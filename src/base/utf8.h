// Strict UTF-8 decoding, one unit at a time: a code point, or a single byte
// that does not start a well-formed sequence (overlong forms, surrogates and
// values above U+10FFFF are invalid). Both the task list and the status line
// count and test text this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sw {

struct Utf8Unit {
  char32_t codePoint = 0;  // U+FFFD for an invalid byte
  size_t length = 1;       // bytes taken, at least 1
  bool valid = false;
};

// The unit starting at `pos`, which must be less than `text.size()`.
Utf8Unit decodeUtf8(std::string_view text, size_t pos);

// Appends the code point `c` (at most U+10FFFF) to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// Appends `text` to `out` with control characters (C0, DEL, C1) as U+FFFD, so
// that no name can steer a terminal or split a log line; bytes that are not
// valid UTF-8 become U+FFFD too when `replaceInvalid`, else stay as they are.
// Returns the number of characters appended, each invalid byte counting one.
size_t appendShowable(std::string& out, std::string_view text, bool replaceInvalid);

// The space separators of Unicode (category Zs): U+0020, U+00A0, U+1680,
// U+2000 to U+200A, U+202F, U+205F and U+3000.
bool isSpaceSeparator(char32_t c);

// Unicode white space (the White_Space property): the space separators, the
// controls from tab to carriage return, U+0085, U+2028 and U+2029.
bool isWhiteSpace(char32_t c);

// Text without Unicode white space at both ends; bytes that are not valid
// UTF-8 count as text.
std::string_view trimWhiteSpace(std::string_view text);

}  // namespace sw
