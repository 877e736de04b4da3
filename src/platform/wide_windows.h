// The boundary between this program's UTF-8 texts and Windows' UTF-16 API.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace sw::platform {

// UTF-8 to UTF-16; an invalid sequence becomes U+FFFD.
std::wstring widen(std::string_view text);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view text);

// A UTF-8 path as the wide file API takes it: "/" read as "\", and a path too
// long for the classic limit made absolute under the "\\?\" prefix, which
// lifts the limit to 32767 characters.
std::wstring widePath(const std::string& path);

// The system's text for an error code, e.g. "The system cannot find the file specified".
std::string systemMessage(DWORD code);

}  // namespace sw::platform
