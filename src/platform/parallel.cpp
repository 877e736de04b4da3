/*
 * Hands out indexes from one shared counter to the caller and its helper threads, so whichever
 * finishes early takes the next item and uneven items balance out.
 */
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sw::platform {

void forEachParallel(size_t count, const std::function<void(size_t)>& work) {
  constexpr size_t kMaxThreads = 16;
  // hardware_concurrency may give 0 for unknown, hence the 1; 3 items on 8 cores use 3 threads.
  const size_t threads =
      std::min({count, kMaxThreads, size_t{std::max(1u, std::thread::hardware_concurrency())}});
  if (threads <= 1) {
    for (size_t i = 0; i < count; ++i) work(i);
    return;
  }

  std::atomic<size_t> next{0};
  std::mutex failed;
  std::exception_ptr first;
  auto drain = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        work(i);
      } catch (...) {
        std::lock_guard lock(failed);
        if (!first) first = std::current_exception();
        next = count;  // nothing new starts
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (size_t t = 1; t < threads; ++t) helpers.emplace_back(drain);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started and this one share the work.
  }
  drain();
  // Joined before `first` is read, which then needs no lock, and before the locals that drain
  // holds by reference go.
  for (std::thread& t : helpers) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace sw::platform
