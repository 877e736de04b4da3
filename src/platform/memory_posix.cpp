// POSIX implementation of the memory hints.
#include <sys/mman.h>

#include <cstdint>

#include "platform/memory.h"

namespace sw::platform {

void preferHugePages(void* buffer, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHuge = uintptr_t{1} << 21;
  // The start rounds up and the end down, so only whole 2 MiB blocks inside the buffer are
  // advised: 3 MiB at address 1 MiB gives 2 to 4 MiB, and a buffer holding no whole block gives
  // none.
  uintptr_t begin = (reinterpret_cast<uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)size;
#endif
}

char* reserveSparse(size_t size) {
  if (size == 0) return nullptr;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<char*>(p);
}

bool commitSparse(char*, size_t, size_t) { return true; }

void releaseSparse(char* base, size_t size) {
  // `size` must be the one reserved; a smaller one would leave the tail mapped.
  if (base) ::munmap(base, size);
}

}  // namespace sw::platform
