#include "window/repaint.h"

#include <chrono>
#include <mutex>

#include <GLFW/glfw3.h>

#include "window/repaint_shared.h"

namespace vyr::window {

void RepaintSchedule::request_at(std::uint64_t deadline_ns) {
    std::uint64_t current = deadline_.load(std::memory_order_acquire);
    while (deadline_ns < current &&
           !deadline_.compare_exchange_weak(current, deadline_ns, std::memory_order_acq_rel)) {
    }
}

bool RepaintSchedule::take_if_due(std::uint64_t now_ns) {
    std::uint64_t current = deadline_.load(std::memory_order_acquire);
    while (current != kNoDeadline && current <= now_ns) {
        // A request made meanwhile for a later time must survive, so only
        // the deadline that was found due is cleared.
        if (deadline_.compare_exchange_weak(current, kNoDeadline, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

std::optional<std::uint64_t> RepaintSchedule::wait_ns(std::uint64_t now_ns) const {
    const std::uint64_t d = deadline_.load(std::memory_order_acquire);
    if (d == kNoDeadline) return std::nullopt;
    return d > now_ns ? d - now_ns : 0;
}

std::uint64_t steady_now_ns() {
    const auto t = std::chrono::steady_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
    return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

Repaint::Repaint() : shared_(std::make_shared<Shared>()) {}

Repaint::Repaint(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    if (!shared_) shared_ = std::make_shared<Shared>();
}

void Repaint::request_after(std::uint32_t ms) const {
    const std::uint64_t now = steady_now_ns();
    shared_->schedule.request_at(now + std::uint64_t{ms} * 1'000'000);
    // The lock keeps the wake-up from racing with the shell tearing GLFW
    // down: once `awake` is false no event is posted any more.
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->awake) glfwPostEmptyEvent();
}

}  // namespace vyr::window
