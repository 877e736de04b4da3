/*
 * Checks that forEachParallel calls its function exactly once for each index, also for a count of
 * zero, and that an exception from one call reaches the caller only when no call is still running.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace sw::platform {
namespace {

TEST(ForEachParallel, CallsEveryItemOnce) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{2}, size_t{1000}}) {
    std::vector<std::atomic<int>> calls(count);
    forEachParallel(count, [&](size_t i) { ++calls[i]; });
    for (size_t i = 0; i < count; ++i) EXPECT_EQ(calls[i], 1) << i << " of " << count;
  }
}

TEST(ForEachParallel, ThrowsTheFailureOnceAllThreadsAreDone) {
  std::atomic<int> running{0};
  try {
    forEachParallel(10000, [&](size_t i) {
      ++running;
      if (i == 3) {
        // The throw skips the decrement below; without this one, running would end at 1.
        --running;
        throw std::runtime_error("item 3");
      }
      --running;
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "item 3");
  }
  EXPECT_EQ(running, 0);  // no call still going on after the return
}

}  // namespace
}  // namespace sw::platform
