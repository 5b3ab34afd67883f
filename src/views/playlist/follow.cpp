/*
 * Decides whether the list follows, from a flag and an optional time that the caller owns:
 * note_list_touch sets or renews the time, update_follow drops it once it is too old, and
 * follow_offset supplies the position a touch is measured against.
 */
#include "views/playlist/follow.h"

#include <algorithm>
#include <cmath>

namespace vyr::views {

namespace {

// A `then` later than `now` counts as no time passed; a plain unsigned subtraction would wrap to a
// huge age and end the pause at once.
uint64_t since(uint64_t then, uint64_t now) { return now > then ? now - then : 0; }

}  // namespace

bool update_follow(bool follow_on_air, std::optional<uint64_t>& scrolled_away_since, uint64_t now_ns) {
    if (scrolled_away_since && since(*scrolled_away_since, now_ns) > kFollowPauseNs) scrolled_away_since.reset();
    return follow_on_air && !scrolled_away_since;
}

std::optional<size_t> follow_target(std::optional<size_t> on_air_row, std::optional<size_t> next_item) {
    return on_air_row ? on_air_row : next_item;
}

// With a pitch of 50, target 3 gives 100, which puts row 2 at the top. Row 0 is taken apart
// because 0 - 1 would wrap in size_t.
float follow_offset(size_t target, float pitch) { return target == 0 ? 0.0f : float(double(target - 1) * pitch); }

void note_list_touch(std::optional<uint64_t>& scrolled_away_since, uint64_t now_ns, bool followed_target,
                     float offset, float target_offset, float max_offset) {
    // Near the end of the list the target's own offset can't be reached; without this limit a
    // touch there would count as scrolling away although nothing moved.
    const float wanted = std::min(target_offset, std::max(max_offset, 0.0f));
    if (followed_target && std::fabs(offset - wanted) > kFollowTolerance) {
        scrolled_away_since = now_ns;
    } else if (scrolled_away_since) {
        scrolled_away_since = now_ns;
    }
}

uint32_t follow_seconds_left(uint64_t scrolled_away_since, uint64_t now_ns) {
    // After 12.3 s there are 17.7 s left, shown as 18.
    const double left = 30.0 - double(since(scrolled_away_since, now_ns)) / 1e9;
    return uint32_t(std::ceil(std::max(0.0, left)));
}

bool countdown_bar_bright(bool hovered, double input_time_s) {
    return hovered || int64_t(std::floor(2.0 * input_time_s)) % 2 == 0;
}

}  // namespace vyr::views
