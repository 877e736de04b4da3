#include <windows.h>

#include "platform/memory.h"

namespace sw::platform {

// Large pages on Windows need a privilege that a console program does not
// hold; the hint is a no-op there.
void preferHugePages(void*, size_t) {}

// Reserved only: committing all of a large file would charge its size to the
// system's commit limit.
char* reserveSparse(size_t size) {
  if (size == 0) return nullptr;
  return static_cast<char*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
}

bool commitSparse(char* base, size_t offset, size_t size) {
  return size == 0 || VirtualAlloc(base + offset, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void releaseSparse(char* base, size_t) {
  if (base) VirtualFree(base, 0, MEM_RELEASE);
}

}  // namespace sw::platform
