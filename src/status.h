// The status line: the latest status text, rewritten in place twice a second.
#pragma once

#include <string>
#include <string_view>

namespace sw {

inline constexpr long kStatusMilliseconds = 500;
inline constexpr size_t kStatusWidth = 60;  // characters the text is padded to

// "\r[Status] " and `text` padded with blanks to 60 characters, counting code
// points and each invalid UTF-8 byte as one; a longer text is kept whole.
// Control characters (C0, DEL, C1) become U+FFFD so that no name can steer
// the terminal; invalid bytes become U+FFFD on a terminal and stay unchanged
// otherwise.
std::string statusLine(std::string_view text, bool terminal);

// Writes the status line at once, then every 500 ms; never returns.
[[noreturn]] void statusLoop();

}  // namespace sw
