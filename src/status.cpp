/*
 * Holds the latest status text under a mutex and draws it as one line that overwrites the line
 * before. On each turn statusLoop copies the board's text, lets statusLine build the bytes, and
 * keeps the width they fill for the next call, so that a shorter text still covers a longer one.
 */
#include "status.h"

#include <algorithm>
#include <cstdint>

#include "base/utf8.h"
#include "platform/console.h"
#include "platform/env.h"

namespace sw {
namespace {

constexpr std::string_view kPrefix = "[Status] ";

// Two for the wide and fullwidth blocks a terminal draws in two cells, one
// otherwise. Counting too much only pads or cuts early; too little would wrap.
size_t columnsOf(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3041 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                    (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                    (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

void StatusBoard::setLastStatus(std::string text) {
  std::lock_guard lock(mutex_);
  // The swap leaves the old text in the parameter, which is destroyed after the lock is released,
  // so no memory is freed while another thread waits.
  text_.swap(text);
}

std::string StatusBoard::lastStatus() const {
  std::lock_guard lock(mutex_);
  return text_;
}

StatusLine statusLine(std::string_view text, bool terminal, size_t previousColumns,
                      size_t consoleColumns) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::string shown(kPrefix);
  appendShowable(shown, text, terminal);

  const size_t limit = consoleColumns > 0 ? consoleColumns - 1 : SIZE_MAX;
  StatusLine line{"\r", 0};
  for (size_t pos = 0; pos < shown.size();) {
    const Utf8Unit unit = decodeUtf8(shown, pos);
    const size_t columns = columnsOf(unit.codePoint);
    // A two-column character that would straddle the limit is left out whole: with a limit of 79
    // and 78 columns filled the loop stops, and the padding below fills the last column.
    if (line.columns + columns > limit) break;
    line.bytes.append(shown, pos, unit.length);
    line.columns += columns;
    pos += unit.length;
  }
  // The prefix takes 9 columns, so a line is normally at least 69 wide. The outer min keeps a wide
  // previous line from causing a wrap after the console has shrunk.
  const size_t padded = std::min(std::max(kPrefix.size() + kStatusWidth, previousColumns), limit);
  if (line.columns < padded) {
    line.bytes.append(padded - line.columns, ' ');
    line.columns = padded;
  }
  return line;
}

void statusLoop(const StatusBoard& board) {
  const bool terminal = platform::stdoutIsTerminal();
  size_t columns = 0;
  std::string shownText;
  for (bool first = true;; first = false) {
    std::string text = board.lastStatus();
    // `first` is needed because an empty first text equals the initial `shownText` and would
    // otherwise not be written to a file or pipe.
    if (terminal || first || text != shownText) {
      StatusLine line =
          statusLine(text, terminal, columns, terminal ? platform::consoleColumns() : 0);
      platform::writeStdout(line.bytes);
      columns = line.columns;
      shownText = std::move(text);
    }
    platform::sleepMilliseconds(kStatusMilliseconds);
  }
}

}  // namespace sw
