// Keeping the item on air in view: the playlist list follows the on-air row
// (or the next item) until the user scrolls it away, pauses for 30 s after
// the last touch, then follows again. These functions are the whole state
// machine over `follow_on_air` and `scrolled_away_since`; the view calls
// them once per frame with the monotonic clock, tests with a fake one.
//
//   following      follow on, no scrolled-away time: the list jumps to the
//                  target every frame
//   scrolled away  follow on, a scrolled-away time at most 30 s old: the
//                  list scrolls freely and the bottom bar counts down
//   off            follow off: the list scrolls freely, no countdown
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vyr::views {

inline constexpr uint64_t kFollowPauseNs = 30'000'000'000ull;
// How far (points) the list may sit from the target before a touch that
// moved it counts as scrolling away.
inline constexpr float kFollowTolerance = 2.0f;

// A scrolled-away time more than 30 s old is dropped. Then: whether the
// list follows this frame.
bool update_follow(bool follow_on_air, std::optional<uint64_t>& scrolled_away_since, uint64_t now_ns);

// What the list follows: the on-air row, else the next item.
std::optional<size_t> follow_target(std::optional<size_t> on_air_row, std::optional<size_t> next_item);

// The scroll offset that shows the row above the target at the top (the
// target itself at the top for row 0).
float follow_offset(size_t target, float pitch);

// After the list was drawn, for a frame in which the user touched it (wheel
// or button down over the list): when it followed a target and now sits
// more than 2 points from where the target puts it (limited to the largest
// offset), it is scrolled away from now on; otherwise a running pause
// starts again.
void note_list_touch(std::optional<uint64_t>& scrolled_away_since, uint64_t now_ns, bool followed_target,
                     float offset, float target_offset, float max_offset);

// The countdown's whole seconds: 30 less the seconds since the list was
// scrolled away, rounded up, not below 0.
uint32_t follow_seconds_left(uint64_t scrolled_away_since, uint64_t now_ns);

// The countdown bar's bright phase: while hovered, and for the first half
// of every second of the toolkit's input time.
bool countdown_bar_bright(bool hovered, double input_time_s);

}  // namespace vyr::views
