/*
 * Polls on the calling thread, so a slow condition can overrun the limit.
 */
#include "support/wait.h"

#include <thread>

namespace sw::test {

// The condition is tested before the deadline, so even a zero limit gets one check.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
  // Steady time keeps system clock changes from moving the deadline.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

}  // namespace sw::test
