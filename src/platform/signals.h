// Process signals. SIGPIPE is ignored so that a closed standard output never
// ends the program; SIGINT and SIGTERM remove the temporary output file of the
// file being marked at that moment, then end the process.
#pragma once

namespace sw::platform {

void installSignalHandlers();

// Called by a stopping signal's handler after the temporary file is removed,
// with the signal's name ("SIGTERM"); must be safe in a signal handler.
void setStopHook(void (*hook)(const char* signalName));

// Registers the temporary file to remove on SIGINT/SIGTERM (one at a time);
// an empty path clears it. Paths longer than 4095 bytes are not registered.
void setPendingTemp(const char* path);

}  // namespace sw::platform
