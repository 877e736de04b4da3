#include "support/env.h"

#include <stdlib.h>

#ifdef _WIN32
#include "platform/wide_windows.h"
#endif

namespace sw::test {

void setEnv(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable, in the C library's copy and the system's.
  _wputenv_s(platform::widen(name).c_str(), value ? platform::widen(*value).c_str() : L"");
#else
  if (value) ::setenv(name.c_str(), value->c_str(), 1);
  else ::unsetenv(name.c_str());
#endif
}

}  // namespace sw::test
