// Where the time of a start goes: with "VYR_START_STEPS" naming a file in
// the environment, each step of the start-up appends a line "{step} {unix
// seconds}" to it (six decimals), so a crash test or a benchmark can tell
// what the silence after a crash was spent on. Three steps of a running
// program are noted alike, for a benchmark's split of a key's way to the
// sound: "space-key" when the window receives a Space press, "space" when
// a frame takes the Space key, "deck-load" when a decoded sound is put on
// its deck. Without the variable nothing is written. Any thread; failures
// are ignored.
#pragma once

namespace vyr {

inline constexpr const char* kStartStepsVar = "VYR_START_STEPS";

void note_start_step(const char* step);

}  // namespace vyr
