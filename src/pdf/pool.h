// Objects that cost more to set up than to use, kept for reuse by any thread,
// one borrower at a time. Used instead of thread_local objects with
// destructors, which MinGW-w64's GCC 12 destroys after freeing their storage.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace sw::pdf {

// `T`'s default constructor sets one up (and throws when it cannot); idle
// objects live as long as the pool.
template <class T>
class Pool {
 public:
  // Hands the object back to the pool when it goes out of scope.
  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<T> item) : pool_(pool), item_(std::move(item)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.giveBack(std::move(item_)); }
    T* operator->() const { return item_.get(); }

   private:
    Pool& pool_;
    std::unique_ptr<T> item_;
  };

  Lease borrow() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<T> item = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(item));
      }
    }
    return Lease(*this, std::make_unique<T>());
  }

 private:
  void giveBack(std::unique_ptr<T> item) {
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(item));
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> idle_;
};

}  // namespace sw::pdf
