// Process signals. SIGPIPE is ignored so that a closed standard output never
// ends the program, SIGXFSZ so that a file-size limit is a write error of
// that one file, and SIGIO, the notice of a broken file lease. Every signal
// that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM) first removes the temporary output file of the file being
// marked at that moment, then ends the process with status 128 + the signal.
// Windows: a console control handler does the same for Ctrl+C, Ctrl+Break,
// closing the console window, log-off and shut-down.
#pragma once

namespace sw::platform {

void installSignalHandlers();

// Called by a stopping signal's handler after the temporary file is removed,
// with the signal's name ("SIGTERM"); must be safe in a signal handler.
void setStopHook(void (*hook)(const char* signalName));

// Registers the temporary file to remove when stopped (one at a time);
// an empty path clears it. Paths longer than 4095 bytes are not registered.
void setPendingTemp(const char* path);

#ifdef _WIN32
// What a stop does before the process ends, for stop requests that come
// another way (a service's stop): removes the pending temporary file and
// calls the stop hook with `reason`.
void stopCleanup(const char* reason);
#endif

}  // namespace sw::platform
