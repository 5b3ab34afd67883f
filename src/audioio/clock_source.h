// Where the audio side reads the time: the program's monotonic clock, or a
// fake clock that a test moves by hand. A plain function pointer and a
// context, so reading it on the audio thread costs one indirect call and
// never allocates.
#pragma once

#include <atomic>
#include <cstdint>

#include "util/clock.h"

namespace vyr::audioio {

struct ClockSource {
    uint64_t (*read)(const void* context) = nullptr;
    const void* context = nullptr;

    // Any thread, the audio callbacks included. Nanoseconds since the
    // program's start instant (or the fake clock's value).
    uint64_t now() const { return read ? read(context) : vyr::now_ns(); }
};

// A clock that stands still until a test moves it. Any thread.
class FakeClock {
public:
    explicit FakeClock(uint64_t start_ns = 1'000'000'000) : ns_(start_ns) {}

    uint64_t now() const { return ns_.load(std::memory_order_relaxed); }
    void set(uint64_t ns) { ns_.store(ns, std::memory_order_relaxed); }
    void advance(uint64_t ns) { ns_.fetch_add(ns, std::memory_order_relaxed); }

    // Valid while this clock lives.
    ClockSource source() const {
        return ClockSource{[](const void* c) { return static_cast<const FakeClock*>(c)->now(); },
                           this};
    }

private:
    std::atomic<uint64_t> ns_;
};

}  // namespace vyr::audioio
