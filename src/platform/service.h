// Running as a system service. On Windows the Service Control Manager starts
// sealwick.exe itself; a stop or shut-down request then ends the program as
// Ctrl+C ends the console program, removing a half-written output. The
// service's working folder is the argument of its command line
// ("sealwick.exe C:\ProgramData\sealwick"), else the folder of sealwick.exe.
// Elsewhere the service manager (systemd) runs the console program as it is.
#pragma once

namespace sw::platform {

// When the Service Control Manager started this process: runs `watch`, which
// never returns, as the service in its working folder, and ends the process
// once the service is stopped. Returns false at once otherwise.
bool runAsService(void (*watch)());

}  // namespace sw::platform
