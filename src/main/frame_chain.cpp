// The frame's chaining steps: how the playlist moves on by itself, and
// which deck the audio side starts when a playing deck passes its segue
// frame. Links are recomputed from the decks every frame and written into
// the DeckShare; nothing else about them is remembered.
//
//   chain_playlist ...... next item, preloads, Start Offset, segue links,
//                         retried start, timed start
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

// The first playlist deck that holds `item`: linked to it, with its sound
// or its load under way.
std::optional<size_t> deck_holding(const AppState& state, size_t item) {
    for (size_t d = kFirstPlaylistDeck; d < kEndPlaylistDecks; ++d) {
        const engine::Deck& deck = state.decks[d];
        if (deck.playlist_item == item && (deck.sound || deck.loading)) return d;
    }
    return std::nullopt;
}

// A next item that can no longer play (gone, failed, a note) hands over to
// the one after it.
void check_next_item(AppState& state) {
    auto& next = state.player.next_item;
    if (!next) return;
    const auto& items = state.player.playlist->items;
    if (*next >= items.size() || !playable(items[*next])) next = player::following_item(state.player, *next);
}

// The next item and the one after it go onto free playlist decks ahead of
// time, so that a segue never waits for a decoder.
void preload_coming_items(AppState& state) {
    std::vector<size_t> candidates;
    if (const auto next = state.player.next_item) {
        candidates.push_back(*next);
        if (const auto after = player::following_item(state.player, *next); after && *after != *next)
            candidates.push_back(*after);
    }
    for (const size_t item : candidates) {
        if (deck_holding(state, item)) continue;
        auto ctx = app::player_context(state);
        if (const auto d = player::free_playlist_deck(ctx, candidates))
            player::load_item_into_fader_deck(ctx, *d, item);
    }
}

// A voice track with a Start Offset begins that far from the link point of
// the item before it (negative: over its end). The on-air deck's own segue
// frame is kept aside and comes back once no offset applies.
void apply_start_offset(AppState& state) {
    const auto on_air = player::on_air_playlist_deck(app::player_context(state));
    if (!on_air) return;
    engine::Deck& deck = state.decks[*on_air];
    if (!deck.playlist_item) return;
    const auto& items = state.player.playlist->items;
    const size_t on_item = *deck.playlist_item;

    std::optional<double> offset;
    if (const auto next = state.player.next_item; next && *next != on_item && *next < items.size()) {
        const auto& n = items[*next];
        if (playable(n) && n.cue && n.cue->start_offset) offset = n.cue->start_offset;
    }
    std::optional<double> link_point;
    if (on_item < items.size()) {
        const auto& it = items[on_item];
        link_point = it.cue && it.cue->auto_out_point ? it.cue->auto_out_point : it.duration;
    }

    engine::PlayControl* c = deck.control();
    if (!c) return;
    if (offset && link_point) {
        if (!deck.saved_segue) deck.saved_segue = c->segue_frame.load(std::memory_order_relaxed);
        c->segue_frame.store(engine::cue_frame(*link_point + *offset, deck.sound->rate, deck.sound->frames),
                             std::memory_order_relaxed);
    } else if (deck.saved_segue) {
        c->segue_frame.store(*deck.saved_segue, std::memory_order_relaxed);
        deck.saved_segue.reset();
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
// sound, nothing while its list still has to prepare one, else the first
// following port (wrapping) that holds or loads a sound and has not ended.
uint64_t port_link(const AppState& state, size_t p) {
    if (!state.port_seq_flags[p]) return engine::kNoDeck;
    if (state.ports.next[p]) return p;
    if (!state.ports.lists[p].empty()) return engine::kNoDeck;
    for (size_t k = 1; k < engine::kPortCount; ++k) {
        const size_t q = (p + k) % engine::kPortCount;
        const engine::Deck& deck = state.decks[q];
        // A port stopped with Shift+Esc waits for a person to start it.
        if (deck.ended || state.held_by_stop_all[q]) continue;
        if (deck.sound || deck.loading) return q;
    }
    return engine::kNoDeck;
}

}  // namespace

void chain_playlist(AppState& state) {
    if (!state.player.playlist) {
        if (engine::DeckShare* share = state.share())
            for (size_t d = kFirstPlaylistDeck; d < kEndPlaylistDecks; ++d) share->set_next_deck(d, engine::kNoDeck);
        return;
    }
    check_next_item(state);
    preload_coming_items(state);
    apply_start_offset(state);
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
