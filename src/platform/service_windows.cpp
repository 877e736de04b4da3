// The Service Control Manager calls serviceMain on a thread of its own and
// the control handler on the thread that called StartServiceCtrlDispatcherW.
#include <atomic>
#include <string>

#include "platform/service.h"
#include "platform/signals.h"
#include "platform/wide_windows.h"

namespace sw::platform {
namespace {

void (*watchBody)() = nullptr;
SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopRequested = nullptr;
std::atomic<const char*> stopReason{""};
// Opened before the service's threads start; stays null in the console
// program, which reports nothing.
HANDLE eventSource = nullptr;
// The one message of the source in sealwick.exe's message table: "%1".
constexpr DWORD kEventMessage = 1;

void report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 5000;
  SetServiceStatus(statusHandle, &status);
}

// Answers at once and leaves the stop to stopWhenAsked: the service manager
// may wait for the answer before it takes the status reports of a stop.
DWORD WINAPI onControl(DWORD control, DWORD, void*, void*) {
  if (control == SERVICE_CONTROL_INTERROGATE) return NO_ERROR;
  if (control != SERVICE_CONTROL_STOP && control != SERVICE_CONTROL_SHUTDOWN) {
    return ERROR_CALL_NOT_IMPLEMENTED;
  }
  stopReason.store(control == SERVICE_CONTROL_STOP ? "service stop" : "shutdown");
  SetEvent(stopRequested);
  return NO_ERROR;
}

DWORD WINAPI stopWhenAsked(void*) {
  WaitForSingleObject(stopRequested, INFINITE);
  // The wait hint covers removing the half-written output and the last lines.
  report(SERVICE_STOP_PENDING);
  stopCleanup(stopReason.load());
  reportServiceEvent(ServiceEvent::information, std::string("stop: ") + stopReason.load());
  report(SERVICE_STOPPED);
  TerminateProcess(GetCurrentProcess(), 0);
  return 0;
}

std::wstring programPath() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(n < path.size() ? n : 0);
  return path;
}

// The rest of the command line after the program's name, without blanks
// around it or the double quotes around a folder with spaces. The name may
// stand unquoted although it holds blanks (C:\Program Files\...): Windows
// Installer under wine, and `sc create` without quotes, register it so, and
// the service manager still finds the program.
std::wstring commandLineFolder(const std::wstring& program) {
  std::wstring_view line = GetCommandLineW();
  size_t end = 0;
  if (!line.empty() && line[0] == L'"') {
    end = line.find(L'"', 1);
    end = end == std::wstring_view::npos ? line.size() : end + 1;
  } else if (!program.empty() && line.size() >= program.size() &&
             CompareStringOrdinal(line.data(), static_cast<int>(program.size()), program.data(),
                                  static_cast<int>(program.size()), TRUE) == CSTR_EQUAL &&
             (line.size() == program.size() || line[program.size()] == L' ' ||
              line[program.size()] == L'\t')) {
    end = program.size();
  } else {
    end = line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = line.size();
  }
  line.remove_prefix(end);
  while (!line.empty() && (line.front() == L' ' || line.front() == L'\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == L' ' || line.back() == L'\t')) line.remove_suffix(1);
  if (!line.empty() && line.front() == L'"') line.remove_prefix(1);
  if (!line.empty() && line.back() == L'"') line.remove_suffix(1);
  return std::wstring(line);
}

void WINAPI serviceMain(DWORD, wchar_t**) {
  // The name is ignored for a service that has its process to itself.
  statusHandle = RegisterServiceCtrlHandlerExW(L"", onControl, nullptr);
  if (statusHandle == nullptr) return;
  report(SERVICE_START_PENDING);
  const std::wstring program = programPath();
  std::wstring folder = commandLineFolder(program);
  if (folder.empty()) folder = program.substr(0, program.find_last_of(L'\\') + 1);
  eventSource = RegisterEventSourceW(nullptr, L"sealwick");
  if (!SetCurrentDirectoryW(folder.c_str())) {
    const DWORD error = GetLastError();
    reportServiceEvent(ServiceEvent::error, "cannot start in " + narrow(folder) + ": " +
                                                systemMessage(error));
    report(SERVICE_STOPPED, error);
    return;
  }
  stopRequested = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE stopper = stopRequested ? CreateThread(nullptr, 0, stopWhenAsked, nullptr, 0, nullptr)
                                 : nullptr;
  if (stopper == nullptr) {
    report(SERVICE_STOPPED, GetLastError());
    return;
  }
  CloseHandle(stopper);
  report(SERVICE_RUNNING);
  watchBody();
}

}  // namespace

void reportServiceEvent(ServiceEvent kind, std::string_view text) {
  if (eventSource == nullptr) return;
  const WORD type = kind == ServiceEvent::error     ? EVENTLOG_ERROR_TYPE
                    : kind == ServiceEvent::warning ? EVENTLOG_WARNING_TYPE
                                                    : EVENTLOG_INFORMATION_TYPE;
  const std::wstring wide = widen(text);
  const wchar_t* strings[] = {wide.c_str()};
  ReportEventW(eventSource, type, 0, kEventMessage, nullptr, 1, 0, strings, nullptr);
}

bool runAsService(void (*watch)()) {
  watchBody = watch;
  wchar_t name[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  // Fails at once (ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) in a console.
  return StartServiceCtrlDispatcherW(table) != 0;
}

}  // namespace sw::platform
