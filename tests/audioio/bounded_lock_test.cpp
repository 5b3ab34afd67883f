// The audio system's lock: recursive for its holder, a bounded wait for
// anyone else that gives up while the holder keeps it, and an order that
// ThreadSanitizer sees (this file runs in the TSan build too).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "audioio/bounded_lock.h"

namespace vyr::audioio {
namespace {

using std::chrono::milliseconds;

// Whether another thread gets the lock within `limit`; it lets go at once.
bool other_thread_gets(BoundedRecursiveLock& lock, milliseconds limit) {
    return std::async(std::launch::async, [&] {
               if (!lock.try_lock_for(limit)) return false;
               lock.unlock();
               return true;
           }).get();
}

TEST(BoundedRecursiveLock, HeldUntilItsHolderLetsGoOfEveryTake) {
    BoundedRecursiveLock lock;
    lock.lock();
    ASSERT_TRUE(lock.try_lock()) << "the holder takes it again";
    ASSERT_TRUE(lock.try_lock_for(milliseconds(1)));
    EXPECT_FALSE(other_thread_gets(lock, milliseconds(20))) << "a bounded wait gives up while it is held";
    lock.unlock();
    lock.unlock();
    EXPECT_FALSE(other_thread_gets(lock, milliseconds(20))) << "one take is still held";
    lock.unlock();
    EXPECT_TRUE(other_thread_gets(lock, std::chrono::seconds(60)));
}

// Threads taking turns on a plain counter: each waiter gets the lock once
// the holder lets go, and every change is seen by the next holder.
TEST(BoundedRecursiveLock, WaitersTakeTurnsAndSeeEachOthersWrites) {
    BoundedRecursiveLock lock;
    long counter = 0;  // guarded by `lock` only
    std::atomic<int> timed_out{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if (t % 2 == 0) {
                    std::lock_guard guard(lock);
                    std::lock_guard again(lock);
                    ++counter;
                } else if (lock.try_lock_for(std::chrono::seconds(60))) {
                    ++counter;
                    lock.unlock();
                } else {
                    ++timed_out;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(timed_out.load(), 0);
    std::lock_guard guard(lock);
    EXPECT_EQ(counter, 2000);
}

}  // namespace
}  // namespace vyr::audioio
