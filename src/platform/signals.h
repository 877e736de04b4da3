// Process signals. SIGPIPE is ignored so that a closed standard output never
// ends the program, SIGXFSZ so that a file-size limit is a write error of
// that one file, and SIGIO, the notice of a broken file lease. Every signal
// that would end the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM) first removes the temporary output files being written at
// that moment, then ends the process with status 128 + the signal.
// Windows: a console control handler does the same for Ctrl+C, Ctrl+Break,
// closing the console window, log-off and shut-down.
#pragma once

namespace sw::platform {

void installSignalHandlers();

// Called by a stopping signal's handler after the temporary file is removed,
// with the signal's name ("SIGTERM"); must be safe in a signal handler.
void setStopHook(void (*hook)(const char* signalName));

// Registers a temporary file to remove when stopped; several may be
// registered at once. Returns the registration to clear, or -1 when the path
// was not registered: empty, longer than 4095 bytes (Windows: 32,767 UTF-16
// units), or eight files registered already.
int addPendingTemp(const char* path);
// Ends a registration of addPendingTemp; -1 is none.
void clearPendingTemp(int registration);

#ifdef _WIN32
// What a stop does before the process ends, for stop requests that come
// another way (a service's stop): removes the pending temporary files and
// calls the stop hook with `reason`.
void stopCleanup(const char* reason);
#endif

}  // namespace sw::platform
