#include "status.h"

#include "cycle.h"
#include "platform/console.h"
#include "platform/env.h"
#include "utf8.h"

namespace sw {

std::string statusLine(std::string_view text, bool terminal) {
  std::string line = "\r[Status] ";
  const size_t characters = appendShowable(line, text, terminal);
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
