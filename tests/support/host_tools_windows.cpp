#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/wide_windows.h"
#include "support/files.h"
#include "support/host_tools.h"

namespace sw::test {
namespace {

// The request folder as the host names it (scripts/wine-run sets it).
std::string hostFolder() {
  const char* folder = std::getenv("SEALWICK_HOST_TOOLS");
  return folder && *folder == '/' ? folder : "";
}

bool isWindowsPath(const std::string& a) {
  return a.size() >= 3 && ((a[0] | 0x20) >= 'a' && (a[0] | 0x20) <= 'z') && a[1] == ':' &&
         (a[2] == '\\' || a[2] == '/');
}

// An absolute Windows path as the host sees it, asked of wine itself, so any
// drive (C: lives inside the wine prefix) comes out right.
std::string hostPath(const std::string& path) {
  using Lookup = char*(CDECL*)(LPCWSTR);
  static const auto lookup = reinterpret_cast<Lookup>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!lookup) return path;
  char* unix = lookup(platform::widen(path).c_str());
  if (!unix) return path;
  std::string result(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

}  // namespace

bool hostToolsAvailable() { return !hostFolder().empty(); }

// Wine maps the host's root to drive Z:.
std::string hostFile(const std::string& hostPath) {
  std::string name = "Z:" + hostPath;
  for (char& c : name) c = c == '/' ? '\\' : c;
  return name;
}

// The request is argv, each argument ended by a NUL, written under a
// temporary name and renamed to ID.req; the host writes ID.out, ID.err and
// last ID.code. A host that never answers fails the call at the deadline.
HostResult runHostTool(const std::vector<std::string>& argv) {
  HostResult r;
  const std::string folder = hostFolder();
  if (folder.empty() || argv.empty()) {
    r.errors = "the host's tools are not reachable (SEALWICK_HOST_TOOLS is not set)\n";
    return r;
  }
  static long counter = 0;
  const std::string id = hostFile(folder) + "\\" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(++counter);
  std::string request;
  for (const std::string& a : argv) request += (isWindowsPath(a) ? hostPath(a) : a) + '\0';
  writeFile(id + ".new", request);
  if (!MoveFileW(platform::widePath(id + ".new").c_str(), platform::widePath(id + ".req").c_str())) {
    r.errors = "could not hand the request to the host\n";
    return r;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  const std::wstring code = platform::widePath(id + ".code");
  while (GetFileAttributesW(code.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (std::chrono::steady_clock::now() > deadline) {
      r.errors = argv[0] + ": the host did not answer within 5 minutes\n";
      return r;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  r.exitCode = std::atoi(readWhole(id + ".code").c_str());
  r.output = readWhole(id + ".out");
  r.errors = readWhole(id + ".err");
  for (const char* suffix : {".code", ".out", ".err"}) DeleteFileW(platform::widePath(id + suffix).c_str());
  return r;
}

}  // namespace sw::test
