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

#include "player/play_order.h"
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

// The estimated starts of the playlist rows, kept from frame to frame.
// Which rows automatic playout starts, in what order and how long after the
// first, changes only with the playlist's items, its looping, the next
// item, the mode or the deck on air; only then is the chain walked again
// from its start. Each frame adds the clock and the on-air sound's time
// left, which gives the times estimate_start_times gives. The walk goes
// only as far as the rows asked for need it, and goes on from there when
// later rows are asked for. A row the chain comes round to again keeps its
// first, soonest start: in a looping playlist with rows the chain passes
// over, the next item would otherwise show its start a whole lap later
// than it comes. User-interface thread.
class StartChain {
public:
    // Starts the walk again when anything the chain depends on changed
    // since the last call; `now` is the wall clock of this frame.
    void update(const PlayerContext& ctx, WallTime now);
    // Walks on until rows first..end - 1 have their starts, or no later
    // step can give them one. After update, with the same context.
    void reach(const PlayerContext& ctx, size_t first, size_t end);
    // The estimated start of `row`, once reached.
    std::optional<WallTime> start_of(size_t row) const;
    // How many times the chain was started again (for tests and
    // benchmarks).
    uint64_t walks() const { return walks_; }

    // One walk along the chain, a step at a time. Each step asks the
    // playlist's order what follows, as the start edge will when the step's
    // item starts: the item before it still sounds then, and the rows the
    // walk has passed have had their turn this lap.
    struct Walk {
        size_t item = 0;  // the item of the next step
        size_t before = 0;  // the item on air when it starts
        size_t first = 0;   // the walk's first item
        size_t laps = 0;    // how often the walk came round by the top
        RowSet sounding;    // rows sounding now; done by the time it plays
        std::chrono::milliseconds offset{0};
        size_t count = 0;
        bool done = true;
        // The items do not change during a walk, so what it works out
        // about them holds for the whole walk.
        std::optional<RowIndex> index;
    };
    struct Step {
        size_t item = 0;
        std::chrono::milliseconds offset{0};  // after the first start
    };
    static Walk begin_walk(const PlayerContext& ctx);
    // The walk's current item and its start, then on to the item after it;
    // none once the chain has ended.
    static std::optional<Step> step(const PlayerContext& ctx, Walk& walk);

private:
    struct Key {
        uint64_t items = 0;  // the items' change stamp; 0 without a playlist
        bool looping = false;
        std::optional<size_t> next_item;
        PlayoutMode mode = PlayoutMode::LiveAssist;
        std::optional<size_t> on_air;
        std::optional<size_t> on_air_row;
        bool on_air_sound = false;
        RowSet sounding;
        bool operator==(const Key&) const = default;
    };
    static Key key_of(const PlayerContext& ctx);
    static constexpr int64_t kNotReached = INT64_MIN;

    std::optional<Key> key_;
    Walk walk_;
    std::vector<int64_t> first_;  // per row: ms after the first start, or kNotReached
    WallTime first_start_{};
    uint64_t walks_ = 0;
};

// Seconds until the playlist's end, or none without a playlist or a
// position in it.
std::optional<double> playlist_time_remaining(const PlayerContext& ctx);

}  // namespace vyr::player
