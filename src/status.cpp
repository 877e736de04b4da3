#include "status.h"

#include "cycle.h"
#include "platform/console.h"
#include "platform/env.h"
#include "utf8.h"

namespace sw {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace

std::string statusLine(std::string_view text, bool terminal) {
  std::string line = "\r[Status] ";
  size_t characters = 0;
  for (size_t i = 0; i < text.size(); ++characters) {
    const Utf8Unit unit = decodeUtf8(text, i);
    if (unit.valid ? isControl(unit.codePoint) : terminal) {
      line.append(kReplacement);
    } else {
      line.append(text.substr(i, unit.length));
    }
    i += unit.length;
  }
  if (characters < kStatusWidth) line.append(kStatusWidth - characters, ' ');
  return line;
}

void statusLoop() {
  const bool terminal = platform::stdoutIsTerminal();
  for (;;) {
    platform::writeStdout(statusLine(lastStatus(), terminal));
    platform::sleepMilliseconds(kStatusMilliseconds);
  }
}

}  // namespace sw
