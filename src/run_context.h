// What one run of the program shares between its parts: made once in main
// and handed to every pass; a test makes its own.
#pragma once

#include <string>

#include "event_log.h"
#include "pdfstamp/font_choice.h"
#include "status.h"

namespace sw {

struct RunContext {
  std::string lang = "en";    // of the status texts and the example task list
  StatusBoard status;         // the latest status, which the status line shows
  EventLog log;               // off until opened
  pdfstamp::FontCache fonts;  // for stamp texts beyond WinAnsi
};

}  // namespace sw
