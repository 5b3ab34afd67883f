// The program's time base: nanoseconds on the monotonic clock since the
// start instant, which is taken by the first call anywhere in the process.
#pragma once

#include <cstdint>

namespace vyr {

// The "none" value for frame positions, deck indices and nanosecond times
// shared with the audio threads.
inline constexpr uint64_t kNone64 = ~uint64_t{0};

// Nanoseconds since the start instant; 0 if the clock reads earlier.
// Any thread, the audio callbacks included: after the first call it is one
// clock reading and a subtraction, no lock and no allocation.
uint64_t now_ns();

}  // namespace vyr
