// Work spread over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

namespace sw::platform {

// Calls work(i) once for each i in [0, count), on as many threads as the
// machine has cores (the calling thread is one of them), and returns when all
// calls have returned. Items are taken in increasing order. The first
// exception thrown by a call is thrown again here, once every thread is done;
// the items not yet started are then skipped.
void forEachParallel(size_t count, const std::function<void(size_t)>& work);

}  // namespace sw::platform
