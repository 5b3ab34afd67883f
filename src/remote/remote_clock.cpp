/*
 * Hands out time from steady_clock or from a stored tick count that advance() moves, as chosen at
 * construction.
 */
#include "remote/remote_clock.h"

namespace vyr::remote {

// The constructor is private, so make_shared could not call it.
std::shared_ptr<RemoteClock> RemoteClock::real() { return std::shared_ptr<RemoteClock>(new RemoteClock(false)); }

std::shared_ptr<RemoteClock> RemoteClock::manual() {
    auto clock = std::shared_ptr<RemoteClock>(new RemoteClock(true));
    // Far from zero, so that "a limit ago" is still a valid time.
    clock->manual_ticks_ = std::chrono::duration_cast<duration>(std::chrono::hours(24)).count();
    return clock;
}

RemoteClock::time_point RemoteClock::now() const {
    if (!manual_) return std::chrono::steady_clock::now();
    reads_.fetch_add(1, std::memory_order_acq_rel);
    return time_point(duration(manual_ticks_.load(std::memory_order_acquire)));
}

// On a real clock this has no effect on now().
void RemoteClock::advance(duration by) { manual_ticks_.fetch_add(by.count(), std::memory_order_acq_rel); }

}  // namespace vyr::remote
