// Repaint requests: how the program, from any thread, asks the window for
// its next frame.
//
// RepaintSchedule keeps the earliest requested deadline (nanoseconds on the
// monotonic clock) in one atomic word; it takes times as arguments so that
// it can be tested without a clock. Repaint is the copyable handle that
// views, background threads and the frame loop hold: it sets a deadline and
// wakes the window's event wait. A handle that outlives its window's run
// does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace vyr::window {

class RepaintSchedule {
public:
    static constexpr std::uint64_t kNoDeadline = ~std::uint64_t{0};

    // Keeps the earlier of the current deadline and `deadline_ns`.
    // Any thread.
    void request_at(std::uint64_t deadline_ns);

    // True, and the deadline cleared, when a deadline has come by `now_ns`.
    // Frame loop only.
    bool take_if_due(std::uint64_t now_ns);

    // How long to sleep from `now_ns` until the deadline: none when no
    // deadline is set, 0 when it has come.
    std::optional<std::uint64_t> wait_ns(std::uint64_t now_ns) const;

    std::uint64_t deadline() const { return deadline_.load(std::memory_order_acquire); }

private:
    std::atomic<std::uint64_t> deadline_{kNoDeadline};
};

// Nanoseconds on the monotonic clock (the repaint schedule's time base).
std::uint64_t steady_now_ns();

class Repaint {
public:
    struct Shared;

    // A handle tied to nothing: requests are kept but wake nobody.
    Repaint();
    explicit Repaint(std::shared_ptr<Shared> shared);

    // Asks for a frame `ms` milliseconds from now (0: as soon as possible)
    // and wakes the window's event wait. Any thread.
    void request_after(std::uint32_t ms) const;
    void request() const { request_after(0); }

    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    std::shared_ptr<Shared> shared_;
};

}  // namespace vyr::window
