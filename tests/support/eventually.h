// Waiting in tests for something a worker thread, a child process or the
// program does. The wait is for a condition; its ceiling only guards
// against a hang, so it is one that only a broken program reaches, never
// a guess at how fast this machine is (a loaded two-core machine running
// a sanitizer build is many times slower than a desk's).
#pragma once

#include <chrono>
#include <thread>

namespace vyr::test {

inline constexpr std::chrono::seconds kPatience{60};

// Calls `done` until it returns true (it may also pump what the test
// drives, such as a frame), pausing `pause` between calls; false when it
// still does not hold after `limit` of real time.
template <class F>
bool eventually(F&& done, std::chrono::milliseconds pause = std::chrono::milliseconds(2),
                std::chrono::steady_clock::duration limit = kPatience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(pause);
    }
    return true;
}

}  // namespace vyr::test
