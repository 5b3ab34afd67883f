// Start-time estimates: see estimates.h.
#include "player/estimates.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vyr::player {

using Kind = playlist::ItemState::Kind;

namespace {

bool in_progress(const playlist::ItemState& s) {
    return s.is(Kind::Waiting) || s.is(Kind::Loading) || s.is(Kind::InPlayer);
}
bool reachable(const playlist::ItemState& s) {
    return in_progress(s) || s.is(Kind::Played) || s.is(Kind::Skipped);
}
double clamp0(double v) { return std::isfinite(v) && v > 0 ? v : 0.0; }

// Whole milliseconds, bounded so that absurd lengths cannot overflow the
// clock (a year per step is far beyond any real item).
std::chrono::milliseconds to_ms(double seconds) {
    constexpr double kMax = 365.0 * 86400.0;
    return std::chrono::milliseconds(int64_t(std::min(clamp0(seconds), kMax) * 1000.0));
}

}  // namespace

double item_length_seconds(const playlist::PlaylistItem& item) {
    if (item.cue) {
        const std::optional<double> end = item.cue->auto_out_point ? item.cue->auto_out_point : item.duration;
        if (!end) return 0.0;
        return clamp0(*end - item.cue->auto_start_point.value_or(0.0));
    }
    return clamp0(item.duration.value_or(0.0));
}

double deck_time_left(const engine::Deck& deck) {
    if (!deck.sound || !deck.sound->rate) return 0.0;
    const engine::LoadedSound& s = *deck.sound;
    const double rate = s.rate;
    double end = double(s.frames) / rate;
    if (deck.cue && deck.cue->auto_out_point) {
        end = *deck.cue->auto_out_point;
    } else if (s.control) {
        const uint64_t segue = s.control->segue_frame.load(std::memory_order_relaxed);
        if (segue != kNone64) end = double(segue) / rate;
    }
    const double pos = s.control ? double(s.control->position.load(std::memory_order_relaxed)) / rate : 0.0;
    return clamp0(end - pos);
}

namespace {

// The on-air deck the chain counts from, when automatic playout chains at
// all: none without a playlist deck on air that holds a row, a next item
// other than that row, a mode that goes on by itself and a next item that
// may start.
std::optional<size_t> chain_deck(const PlayerContext& ctx) {
    const auto d = on_air_playlist_deck(ctx);
    if (!d || !ctx.player.playlist || !ctx.decks[*d].sound || !ctx.decks[*d].playlist_item) return std::nullopt;
    const auto& items = std::as_const(ctx.player.playlist->items);
    const size_t o = *ctx.decks[*d].playlist_item;
    if (!ctx.player.next_item) return std::nullopt;
    const size_t n = *ctx.player.next_item;
    // A looping playlist of one row plays it again after itself.
    if ((n == o && !ctx.player.playlist->looping) || n >= items.size() || o >= items.size()) return std::nullopt;
    const PlayoutMode mode = ctx.player.playout_mode;
    if (mode == PlayoutMode::Manual || (mode == PlayoutMode::LiveAssist && items[o].stop)) return std::nullopt;
    if (items[n].fad || !reachable(items[n].state)) return std::nullopt;
    return d;
}

}  // namespace

StartChain::Walk StartChain::begin_walk(const PlayerContext& ctx) {
    Walk w;
    const auto d = chain_deck(ctx);
    if (!d) return w;
    w.item = *ctx.player.next_item;
    w.before = *ctx.decks[*d].playlist_item;
    w.first = w.item;
    w.sounding = sounding_rows(ctx.decks);
    w.done = false;
    return w;
}

std::optional<StartChain::Step> StartChain::step(const PlayerContext& ctx, Walk& w) {
    if (w.done) return std::nullopt;
    const playlist::Playlist& pl = *ctx.player.playlist;
    const auto& items = std::as_const(pl.items);
    const Step here{w.item, w.offset};
    w.offset += to_ms(item_length_seconds(items[w.item]));
    if (!w.index) w.index.emplace(pl.items, true);
    Lap lap;
    lap.sounding.add(w.item);
    lap.sounding.add(w.before);
    // What sounds now has ended by then: it has had its turn this lap.
    lap.finished = w.sounding;
    // Once the walk has come round, the rows from its first item on have
    // had their turn this lap; once more, every row has.
    lap.to_play_end = w.laps == 0 ? SIZE_MAX : w.laps == 1 ? w.first : 0;
    const std::optional<size_t> following = row_after(pl, w.item, lap, *w.index);
    // Never more starts than the playlist has items.
    w.done = ++w.count >= items.size() || !following || *following == w.item ||
             (ctx.player.playout_mode == PlayoutMode::LiveAssist && items[w.item].stop) || items[*following].fad;
    if (!w.done) {
        if (*following < w.item) ++w.laps;
        w.before = w.item;
        w.item = *following;
    }
    return here;
}

void for_each_start_estimate(const PlayerContext& ctx, WallTime now,
                             const std::function<bool(const StartEstimate&)>& visit) {
    const auto d = chain_deck(ctx);
    if (!d) return;
    const WallTime first = now + to_ms(deck_time_left(ctx.decks[*d]));
    StartChain::Walk w = StartChain::begin_walk(ctx);
    while (const auto s = StartChain::step(ctx, w))
        if (!visit(StartEstimate{s->item, first + s->offset})) return;
}

StartChain::Key StartChain::key_of(const PlayerContext& ctx) {
    Key k;
    const auto& pl = ctx.player.playlist;
    if (pl) {
        k.items = std::as_const(pl->items).change_stamp();
        k.looping = pl->looping;
    }
    k.next_item = ctx.player.next_item;
    k.mode = ctx.player.playout_mode;
    k.on_air = on_air_playlist_deck(ctx);
    if (k.on_air) {
        k.on_air_row = ctx.decks[*k.on_air].playlist_item;
        k.on_air_sound = ctx.decks[*k.on_air].sound.has_value();
    }
    k.sounding = sounding_rows(ctx.decks);
    return k;
}

void StartChain::update(const PlayerContext& ctx, WallTime now) {
    const Key key = key_of(ctx);
    if (!key_ || !(*key_ == key)) {
        key_ = key;
        walk_ = begin_walk(ctx);
        first_.clear();
        if (!walk_.done) first_.assign(ctx.player.playlist->items.size(), kNotReached);
        ++walks_;
    }
    const auto d = chain_deck(ctx);
    first_start_ = d ? now + to_ms(deck_time_left(ctx.decks[*d])) : now;
}

void StartChain::reach(const PlayerContext& ctx, size_t first, size_t end) {
    end = std::min(end, first_.size());
    if (first >= end) return;
    const bool looping = ctx.player.playlist && ctx.player.playlist->looping;
    size_t missing = size_t(std::count(first_.begin() + ptrdiff_t(first), first_.begin() + ptrdiff_t(end), kNotReached));
    // A chain that does not loop only climbs: once past the last row asked
    // for, no later step reaches one of them.
    while (missing > 0 && !walk_.done && (looping || walk_.item < end)) {
        const auto s = step(ctx, walk_);
        // A row coming round again keeps its first, soonest start.
        if (first_[s->item] != kNotReached) continue;
        first_[s->item] = s->offset.count();
        if (s->item >= first && s->item < end) --missing;
    }
}

std::optional<WallTime> StartChain::start_of(size_t row) const {
    if (row >= first_.size() || first_[row] == kNotReached) return std::nullopt;
    return first_start_ + std::chrono::milliseconds(first_[row]);
}

std::vector<StartEstimate> estimate_start_times(const PlayerContext& ctx, WallTime now, size_t limit) {
    std::vector<StartEstimate> out;
    if (limit == 0) return out;
    for_each_start_estimate(ctx, now, [&](const StartEstimate& e) {
        out.push_back(e);
        return out.size() < limit;
    });
    return out;
}

std::optional<double> playlist_time_remaining(const PlayerContext& ctx) {
    if (!ctx.player.playlist) return std::nullopt;
    const auto& items = ctx.player.playlist->items;
    auto sum_from = [&](size_t from) {
        double total = 0;
        for (size_t i = from; i < items.size(); ++i)
            if (in_progress(items[i].state)) total += item_length_seconds(items[i]);
        return total;
    };
    if (const auto d = on_air_playlist_deck(ctx); d && ctx.decks[*d].sound && ctx.decks[*d].playlist_item)
        return deck_time_left(ctx.decks[*d]) + sum_from(*ctx.decks[*d].playlist_item + 1);
    if (ctx.player.next_item) return sum_from(*ctx.player.next_item);
    return std::nullopt;
}

}  // namespace vyr::player
