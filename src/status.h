// The status line: the latest status text, rewritten in place twice a second.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace sw {

inline constexpr long kStatusMilliseconds = 500;
inline constexpr size_t kStatusWidth = 60;  // columns the text is padded to at least

// The latest status text of a run, which the status line shows: always
// replaced and copied whole under one mutex, so that the status line's
// thread never sees a mix of two texts.
class StatusBoard {
 public:
  void setLastStatus(std::string text);
  std::string lastStatus() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct StatusLine {
  std::string bytes;   // "\r[Status] " and the text, padded
  size_t columns = 0;  // the screen columns it fills after the "\r"
};

// "\r[Status] " and `text` without its trailing line breaks, padded with
// blanks to 60 columns for the text or to `previousColumns` for the whole
// line, whichever is wider, so that it covers the line written before it.
// A wide (East Asian) character counts two columns, any other character and
// each invalid UTF-8 byte one. When `consoleColumns` is known (not 0) the
// line is cut to one column less, so that it never wraps. Control characters
// (C0, DEL, C1) become U+FFFD so that no name can steer the terminal; invalid
// bytes become U+FFFD on a terminal and stay unchanged otherwise.
StatusLine statusLine(std::string_view text, bool terminal, size_t previousColumns = 0,
                      size_t consoleColumns = 0);

// Writes the status line of `board` at once, then every 500 ms on a
// console; to a file or a pipe only when its text has changed. Never returns.
[[noreturn]] void statusLoop(const StatusBoard& board);

}  // namespace sw
