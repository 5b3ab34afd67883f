// Where the time of a start goes: with "VYR_START_STEPS" naming a file in
// the environment, each step of the start-up appends a line "{step} {unix
// seconds}" to it (six decimals), so a crash test or a benchmark can tell
// what the silence after a crash was spent on. Without the variable
// nothing is written. Any thread; failures are ignored.
#pragma once

namespace vyr {

inline constexpr const char* kStartStepsVar = "VYR_START_STEPS";

void note_start_step(const char* step);

}  // namespace vyr
