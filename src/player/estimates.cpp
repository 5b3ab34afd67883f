// Start-time estimates: see estimates.h.
#include "player/estimates.h"

#include <algorithm>
#include <cmath>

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

void for_each_start_estimate(const PlayerContext& ctx, WallTime now,
                             const std::function<bool(const StartEstimate&)>& visit) {
    const auto d = on_air_playlist_deck(ctx);
    if (!d || !ctx.player.playlist || !ctx.decks[*d].sound || !ctx.decks[*d].playlist_item) return;
    const auto& items = ctx.player.playlist->items;
    const size_t o = *ctx.decks[*d].playlist_item;
    if (!ctx.player.next_item) return;
    const size_t n = *ctx.player.next_item;
    if (n == o || n >= items.size() || o >= items.size()) return;
    const PlayoutMode mode = ctx.player.playout_mode;
    if (mode == PlayoutMode::Manual || (mode == PlayoutMode::LiveAssist && items[o].stop)) return;
    if (items[n].fad || !reachable(items[n].state)) return;

    WallTime t = now + to_ms(deck_time_left(ctx.decks[*d]));
    size_t cur = n;
    const bool looping = ctx.player.playlist->looping;
    for (size_t count = 0; count < items.size(); ++count) {
        if (!visit(StartEstimate{cur, t})) return;
        t += to_ms(item_length_seconds(items[cur]));
        std::optional<size_t> following;
        for (size_t i = cur + 1; i < items.size(); ++i)
            if (in_progress(items[i].state)) {
                following = i;
                break;
            }
        if (!following && looping)
            for (size_t i = 0; i <= cur; ++i)
                if (reachable(items[i].state)) {
                    following = i;
                    break;
                }
        if (!following || *following == cur) break;
        if (mode == PlayoutMode::LiveAssist && items[cur].stop) break;
        if (items[*following].fad) break;
        cur = *following;
    }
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
