// Process signals. SIGPIPE is ignored so that a closed standard output never
// ends the program; SIGINT and SIGTERM remove the temporary output file of the
// file being marked at that moment, then end the process.
#pragma once

namespace sw::platform {

void installSignalHandlers();

// Registers the temporary file to remove on SIGINT/SIGTERM (one at a time);
// an empty path clears it. Paths longer than 4095 bytes are not registered.
void setPendingTemp(const char* path);

}  // namespace sw::platform
