// The temporary files a stopping signal removes, in storage a signal handler
// may read: a fixed set of slots, each filled before it is published, so the
// handler never sees a path being written. Shared by signals_posix.cpp and
// signals_windows.cpp, which differ in the character type of a path.
#pragma once

#include <atomic>
#include <cstddef>

namespace sw::platform {

template <class Char, size_t MaxPath>
class PendingTemps {
 public:
  // Enough for every staged file alive at once in one process.
  static constexpr int kSlots = 8;

  // Takes a free slot for the `n` characters of `path`; -1 when the path
  // is empty or too long, or every slot is taken.
  int add(const Char* path, size_t n) {
    if (n == 0 || n >= MaxPath) return -1;
    for (int i = 0; i < kSlots; ++i) {
      int expected = kFree;
      if (!state_[i].compare_exchange_strong(expected, kFilling)) continue;
      for (size_t k = 0; k < n; ++k) paths_[i][k] = path[k];
      paths_[i][n] = Char{};
      state_[i].store(kLive);
      return i;
    }
    return -1;
  }

  void clear(int slot) {
    if (slot >= 0 && slot < kSlots) state_[slot].store(kFree);
  }

  // Calls `remove` with every live path; safe in a signal handler.
  template <class Remove>
  void removeAll(Remove remove) {
    for (int i = 0; i < kSlots; ++i) {
      if (state_[i].load() == kLive) remove(paths_[i]);
    }
  }

 private:
  static constexpr int kFree = 0, kFilling = 1, kLive = 2;
  Char paths_[kSlots][MaxPath]{};
  std::atomic<int> state_[kSlots]{};
};

}  // namespace sw::platform
