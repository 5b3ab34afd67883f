// The clock the remote's time rules run on: sign-in back-offs and
// lockouts, the sign-in deadline, header and send deadlines, the idle
// limit and the snapshot spacing. In the program it is the monotonic
// clock; a test holds a manual one and moves it on, so that a rule of a
// minute is checked without a minute's wait and a busy machine cannot
// make a limit pass early or late. Sockets poll it every few
// milliseconds of real time. Any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace vyr::remote {

class RemoteClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    using duration = std::chrono::steady_clock::duration;

    // The monotonic clock.
    static std::shared_ptr<RemoteClock> real();
    // A clock that stands still until `advance` moves it.
    static std::shared_ptr<RemoteClock> manual();

    time_point now() const;
    void advance(duration by);
    // How often a manual clock has been read: a test that waits for it to
    // grow knows the sockets have looked at the time (and so at their
    // work) since.
    uint64_t reads() const { return reads_.load(std::memory_order_acquire); }

private:
    explicit RemoteClock(bool manual) : manual_(manual) {}

    bool manual_;
    std::atomic<duration::rep> manual_ticks_{0};
    mutable std::atomic<uint64_t> reads_{0};
};

}  // namespace vyr::remote
