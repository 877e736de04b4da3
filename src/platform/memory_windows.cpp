#include "platform/memory.h"

namespace sw::platform {

// Large pages on Windows need a privilege that a console program does not
// hold; the hint is a no-op there.
void preferHugePages(void*, size_t) {}

}  // namespace sw::platform
