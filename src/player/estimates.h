// Start-time estimates: when each coming playlist item is expected to
// start, and how much of the playlist is left. Read-only; user-interface
// thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "player/playlist_player.h"

namespace vyr::player {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;

struct StartEstimate {
    size_t item = 0;
    WallTime at;  // callers show it as local time
    bool operator==(const StartEstimate&) const = default;
};

// Seconds an item plays for: from its Auto Start Point to its Auto Out
// Point (else its duration), never below 0; 0 when unknown.
double item_length_seconds(const playlist::PlaylistItem& item);

// Seconds left of a deck's sound: to its cue's Auto Out Point, else its
// segue frame, else its end, from the published position; never below 0.
double deck_time_left(const engine::Deck& deck);

// The items automatic playout will start, in order, each with its
// expected start; `now` is the wall clock. Empty when nothing chains. At
// most `limit` entries: a caller that needs only the next start (the info
// panel, every frame) does not pay for the whole playlist.
std::vector<StartEstimate> estimate_start_times(const PlayerContext& ctx, WallTime now,
                                                size_t limit = SIZE_MAX);

// The same estimates handed to `visit` one by one, in order, until the
// chain ends or `visit` returns false: a caller that needs only a few rows
// stops early instead of walking a long playlist.
void for_each_start_estimate(const PlayerContext& ctx, WallTime now,
                             const std::function<bool(const StartEstimate&)>& visit);

// Seconds until the playlist's end, or none without a playlist or a
// position in it.
std::optional<double> playlist_time_remaining(const PlayerContext& ctx);

}  // namespace vyr::player
