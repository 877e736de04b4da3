/*
 * Starts a child with CreateProcessW from one quoted command line and one environment block, and
 * keeps its process handle in id_, where -1 means that nothing was started or that stop() has
 * finished. reap() waits on that handle and reads the exit code and usage through it, so stop()
 * closes it last. The output handles are inheritable, and the parent closes its own copies after
 * the attempt to create the child.
 */
#include "platform/wide_windows.h"
// clang-format off
#include <psapi.h>
// clang-format on
#include "support/process.h"

namespace sw::test {
namespace {

// One argument quoted as the C runtime splits a command line.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  // An empty argument still needs its quotes, or it would vanish from the line.
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are escapes only in front of a quote: the one in a\"b becomes 1 * 2 + 1 = 3,
    // giving a\\\"b, while the one in C:\my dir stays single.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The caller's environment block with `changes` made.
std::wstring environment(const Launch& launch) {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  // The block is a run of zero-ended strings, closed by an empty one.
  for (const wchar_t* e = strings; *e != L'\0'; e += wcslen(e) + 1) {
    const std::wstring_view entry(e);
    // Names of the hidden per-drive folders start with "=".
    const std::wstring_view name = entry.substr(0, entry.find(L'=', 1));
    bool changed = false;
    for (const auto& change : launch.env) changed = changed || sameName(platform::widen(change.first), name);
    if (!changed) block.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : launch.env) {
    if (value) block.append(platform::widen(name + "=" + *value)).push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

HANDLE openForWriting(const std::string& path) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  // Sharing lets a test read or delete the file while the program still has it open.
  return CreateFileW(platform::widePath(path).c_str(), GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The whole process held still or let go, through the native calls that
// the debugger uses.
void suspendOrResume(long long id, const char* call) {
  using Call = LONG(WINAPI*)(HANDLE);
  const auto f = reinterpret_cast<Call>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), call)));
  if (f != nullptr && id != -1) f(reinterpret_cast<HANDLE>(id));
}

}  // namespace

RunningProgram::RunningProgram(const Launch& launch) {
  HANDLE out = INVALID_HANDLE_VALUE;
  if (launch.closedOutput) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE reader = nullptr;
    // Both ends are inheritable, so the reader has to be closed before CreateProcessW; otherwise
    // the child would hold it too and its writes would not fail.
    if (!CreatePipe(&reader, &out, &inherit, 0)) return;
    CloseHandle(reader);
  } else {
    out = openForWriting(launch.outputFile);
  }
  if (out == INVALID_HANDLE_VALUE) return;
  HANDLE err = launch.errorFile.empty() ? out : openForWriting(launch.errorFile);
  std::wstring line;
  for (const std::string& a : launch.args) appendQuoted(line, platform::widen(a));
  std::wstring env = environment(launch);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring dir = platform::widen(launch.workDir);
  if (err != INVALID_HANDLE_VALUE &&
      CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     env.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi)) {
    CloseHandle(pi.hThread);
    id_ = reinterpret_cast<long long>(pi.hProcess);
  }
  // err may be the same handle as out, which must be closed just once.
  if (err != out && err != INVALID_HANDLE_VALUE) CloseHandle(err);
  CloseHandle(out);
}

bool RunningProgram::started() const { return id_ != -1; }

bool RunningProgram::reap(bool wait) const {
  if (exit_) return true;
  HANDLE h = reinterpret_cast<HANDLE>(id_);
  if (WaitForSingleObject(h, wait ? INFINITE : 0) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  GetExitCodeProcess(h, &code);
  // A code above the range of int turns negative: 0xC0000005 becomes -1073741819.
  exit_ = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  FILETIME created, exited, kernel, user;
  if (GetProcessMemoryInfo(h, &memory, sizeof memory) && GetProcessTimes(h, &created, &exited, &kernel, &user)) {
    // FILETIME counts 100 ns.
    const auto seconds = [](const FILETIME& t) {
      // A high part of 0 and a low part of 25,000,000 give 2.5 seconds.
      return static_cast<double>(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime) / 1e7;
    };
    usage_ = Usage{memory.PeakWorkingSetSize, seconds(kernel) + seconds(user)};
  }
  return true;
}

void RunningProgram::stop() {
  if (!started()) return;
  HANDLE h = reinterpret_cast<HANDLE>(id_);
  // TerminateProcess returns before the process is gone, so reap(true) waits for the end and reads
  // the usage while the handle is still open.
  if (!reap(false)) {
    TerminateProcess(h, 1);
    reap(true);
  }
  CloseHandle(h);
  id_ = -1;
}

void RunningProgram::suspend() { suspendOrResume(id_, "NtSuspendProcess"); }

void RunningProgram::resume() { suspendOrResume(id_, "NtResumeProcess"); }

}  // namespace sw::test
