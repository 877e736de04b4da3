// Waiting on what another process or thread does: a condition polled until
// it holds or a deadline passes, never a fixed sleep.
#pragma once

#include <chrono>
#include <functional>

namespace sw::test {

// True as soon as `condition` holds, checked every `step`; false once
// `limit` has passed without it.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20),
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

}  // namespace sw::test
