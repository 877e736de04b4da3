// Hints about how large buffers are used, and address space that costs
// memory only where it is written.
#pragma once

#include <cstddef>

namespace sw::platform {

// Asks for huge pages in the 2 MiB-aligned part of a large buffer not yet
// touched: filling tens of megabytes otherwise costs one page fault per 4 KiB,
// which can take longer than the work done on the bytes. A hint only; memory
// already touched keeps its pages.
void preferHugePages(void* buffer, size_t size);

// Address space for `size` bytes of which only the parts made usable by
// commitSparse take memory, so that a reader can keep a file's bytes at their
// own offsets while it loads a few of them. Null when the system refuses.
char* reserveSparse(size_t size);
// Makes [offset, offset + size) of a reservation usable (POSIX: it already
// is, untouched pages cost nothing); false when the system refuses.
bool commitSparse(char* base, size_t offset, size_t size);
void releaseSparse(char* base, size_t size);

}  // namespace sw::platform
