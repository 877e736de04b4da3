// Hints about how large buffers are used.
#pragma once

#include <cstddef>

namespace sw::platform {

// Asks for huge pages in the 2 MiB-aligned part of a large buffer not yet
// touched: filling tens of megabytes otherwise costs one page fault per 4 KiB,
// which can take longer than the work done on the bytes. A hint only; memory
// already touched keeps its pages.
void preferHugePages(void* buffer, size_t size);

}  // namespace sw::platform
