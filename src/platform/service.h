// Running as a system service. On Windows the Service Control Manager starts
// sealwick.exe itself; a stop or shut-down request then ends the program as
// Ctrl+C ends the console program, removing a half-written output. The
// service's working folder is the argument of its command line
// ("sealwick.exe C:\ProgramData\sealwick"), else the folder of sealwick.exe.
// Elsewhere the service manager (systemd) runs the console program as it is.
#pragma once

#include <string_view>

namespace sw::platform {

// When the Service Control Manager started this process: runs `watch`, which
// never returns, as the service in its working folder, and ends the process
// once the service is stopped. Returns false at once otherwise.
bool runAsService(void (*watch)());

// What an entry of the system's event log is.
enum class ServiceEvent { information, warning, error };

// As the Windows service: `text` as an entry of the Application event log
// under the source "sealwick", which its installation registers (the
// message, "%1", is in sealwick.exe); the service reports its start and
// stop itself. Nothing from the console program, nor elsewhere, where the
// service manager keeps what the event log's lines say (journald).
void reportServiceEvent(ServiceEvent kind, std::string_view text);

}  // namespace sw::platform
