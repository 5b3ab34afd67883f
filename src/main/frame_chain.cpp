// The frame's chaining steps: how the playlist moves on by itself, and
// which deck the audio side starts when a playing deck passes its segue
// frame. Links are recomputed from the decks every frame and written into
// the DeckShare; nothing else about them is remembered.
//
//   chain_playlist ...... next item, preloads, segue links, retried
//                         start, timed start
//   link_ports .......... each port's sequence link
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/deck_loader.h"
#include "main/frame_loop.h"
#include "player/playlist_player.h"

namespace vyr::frame {

namespace {

using Kind = playlist::ItemState::Kind;

constexpr size_t kFirstPlaylistDeck = engine::kFirstPlaylistDeck;
constexpr size_t kEndPlaylistDecks = engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount;

bool playable(const playlist::PlaylistItem& item) {
    return !item.state.is(Kind::Failed) && !item.state.is(Kind::Note);
}

// The first playlist deck that holds `item` for its coming turn: linked to
// it, with its sound or its load under way.
std::optional<size_t> deck_holding(AppState& state, size_t item) {
    return player::playlist_deck_of_item(app::player_context(state), item);
}

void check_next_item(AppState& state) { state.player.next_item = checked_next_item(state); }

// The next item and the one after it go onto free playlist decks ahead of
// time, so that a segue never waits for a decoder.
void preload_coming_items(AppState& state) {
    std::vector<size_t> candidates;
    if (const auto next = state.player.next_item) {
        candidates.push_back(*next);
        if (const auto after = player::following_item(app::player_context(state), *next); after && *after != *next)
            candidates.push_back(*after);
    }
    for (const size_t item : candidates) {
        if (deck_holding(state, item)) continue;
        auto ctx = app::player_context(state);
        if (const auto d = player::free_playlist_deck(ctx, candidates))
            player::load_item_into_fader_deck(ctx, *d, item);
    }
}

// After a start-when-loaded whose load failed, the next item plays instead.
void retry_start(AppState& state) {
    if (!state.start_retry || !state.player.next_item) return;
    state.start_retry = false;
    auto ctx = app::player_context(state);
    player::start_playlist_at(ctx, *state.player.next_item);
}

bool timed_start_due(const AppState& state) {
    const auto& t = state.player.timed_start;
    if (t.kind == player::TimedStart::Kind::Now) return true;
    if (t.kind != player::TimedStart::Kind::At) return false;
    // A time of day: one not reached by midnight waits for the same time
    // the next day rather than firing at once.
    return app::local_now(state).second >= t.seconds_of_day;
}

// The playlist's pending start fires once the deck holding the next item
// has its sound; until then it is checked again every frame.
void run_timed_start(AppState& state) {
    if (!state.player.next_item || !timed_start_due(state)) return;
    const auto d = deck_holding(state, *state.player.next_item);
    if (!d) return;
    engine::PlayControl* c = state.decks[*d].control();
    if (!c) return;  // still loading
    state.player.timed_start = {};
    c->request_start(state.skip_lead_in, kNone64);
}

// The port `p`'s sequence starts next: itself when it has a prepared next
// sound, nothing while its list still has to prepare one, else the port
// that follows it in sequence (none when that one is playing).
uint64_t port_link(const AppState& state, size_t p) {
    if (!state.port_seq_flags[p]) return engine::kNoDeck;
    if (state.ports.next[p]) return p;
    if (!state.ports.lists[p].empty()) return engine::kNoDeck;
    // A port stopped with Shift+Esc waits for a person to start it.
    std::array<bool, engine::kPortCount> held{};
    std::copy_n(state.held_by_stop_all.begin(), engine::kPortCount, held.begin());
    const auto next = player::port_after_in_sequence(state.decks, p, held);
    return next ? uint64_t(*next) : engine::kNoDeck;
}

}  // namespace

std::optional<size_t> checked_next_item(const AppState& state) {
    const auto next = state.player.next_item;
    if (!next || !state.player.playlist) return next;
    // A next item that can no longer play (gone, failed, a note) hands over
    // to the one after it.
    const auto& items = state.player.playlist->items;
    // The player's context holds mutable references; this only reads.
    if (*next >= items.size() || !playable(items[*next]))
        return player::following_item(app::player_context(const_cast<AppState&>(state)), *next);
    return next;
}

void chain_playlist(AppState& state) {
    if (!state.player.playlist) {
        if (engine::DeckShare* share = state.share())
            for (size_t d = kFirstPlaylistDeck; d < kEndPlaylistDecks; ++d) share->set_next_deck(d, engine::kNoDeck);
        return;
    }
    check_next_item(state);
    preload_coming_items(state);
    // The Start Offset of the next item is part of the on-air deck's segue
    // frame, written whole by the deck upkeep.
    {
        auto ctx = app::player_context(state);
        player::update_playlist_link(ctx);  // writes nothing while no output is open
    }
    retry_start(state);
    run_timed_start(state);
}

void link_ports(AppState& state) {
    engine::DeckShare* share = state.share();
    if (!share) return;
    for (size_t p = 0; p < engine::kPortCount; ++p) share->set_next_deck(p, port_link(state, p));
}

}  // namespace vyr::frame
