// A recursive lock whose waits can be bounded, built from a plain mutex and
// a condition variable. std::recursive_timed_mutex would do the same, but
// its bounded wait goes through pthread_mutex_clocklock, which
// ThreadSanitizer (as shipped with GCC 12) does not see: it then reports
// the unlock as one of an unlocked mutex and misses every race the lock
// should order. A condition variable's wait it does see.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vyr::audioio {

// Any thread. Meets the Lockable requirements plus try_lock_for, so
// std::lock_guard and std::unique_lock work with it.
class BoundedRecursiveLock {
public:
    void lock() {
        std::unique_lock guard(mutex_);
        free_.wait(guard, [&] { return takeable(); });
        take();
    }

    bool try_lock() {
        std::lock_guard guard(mutex_);
        if (!takeable()) return false;
        take();
        return true;
    }

    template <class Rep, class Period>
    bool try_lock_for(std::chrono::duration<Rep, Period> limit) {
        std::unique_lock guard(mutex_);
        if (!free_.wait_for(guard, limit, [&] { return takeable(); })) return false;
        take();
        return true;
    }

    // Only by the holder, once for each lock taken.
    void unlock() {
        {
            std::lock_guard guard(mutex_);
            if (depth_ == 0 || owner_ != std::this_thread::get_id()) return;
            if (--depth_ > 0) return;
            owner_ = std::thread::id();
        }
        free_.notify_one();
    }

private:
    bool takeable() const { return depth_ == 0 || owner_ == std::this_thread::get_id(); }
    void take() {
        owner_ = std::this_thread::get_id();
        ++depth_;
    }

    std::mutex mutex_;
    std::condition_variable free_;
    std::thread::id owner_;
    int depth_ = 0;
};

}  // namespace vyr::audioio
