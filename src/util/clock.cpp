#include "util/clock.h"

#include <time.h>

namespace vyr {

namespace {

int64_t monotonic_raw_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

// A function-local static is the once-only cell: exactly one first caller
// takes the reading, any concurrent first callers wait for it.
int64_t start_instant() {
    static const int64_t start = monotonic_raw_ns();
    return start;
}

}  // namespace

uint64_t now_ns() {
    const int64_t start = start_instant();
    const int64_t d = monotonic_raw_ns() - start;
    return d < 0 ? 0 : static_cast<uint64_t>(d);
}

}  // namespace vyr
