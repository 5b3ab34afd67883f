// The frame's deck steps: what the background threads finished comes into
// the decks and the playlist, each deck's start and stop is noticed exactly
// once, and every loaded deck's shared control block is kept current.
//
//   take_scan_results ... cue data, durations and probe errors of items
//   take_deck_loads ..... decoded sounds installed, failed loads recorded
//   follow_deck_edges ... start stamps, played times, Played and ENDED,
//                         the next item, fading the other playlist decks
//   update_decks ........ segue frames (the Start Offset included), start
//                         latencies, meters

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/deck_loader.h"
#include "main/frame_loop.h"
#include "player/playlist_player.h"
#include "player/playlist_scan.h"
#include "timed/timed_event.h"
#include "util/start_steps.h"

namespace vyr::frame {

namespace {

using playlist::ItemState;
using Kind = playlist::ItemState::Kind;

// The item a deck's playlist link points at, when the playlist is open and
// still has that row.
playlist::PlaylistItem* linked_item(AppState& state, const engine::Deck& deck) {
    auto& pl = state.player.playlist;
    if (!deck.playlist_item || !pl || *deck.playlist_item >= pl->items.size()) return nullptr;
    return &pl->items[*deck.playlist_item];
}

// The outputs only count as open when a sound can be put on them.
engine::OutputSet* open_outputs(AppState& state) {
    engine::OutputSet* out = state.outputs();
    if (!out || out->outputs.empty() || !out->deck_share) return nullptr;
    return out;
}

// The playlist bookkeeping of one load that apply_deck_load handled.
void note_load(AppState& state, const engine::DeckLoadApplied& applied) {
    using Applied = engine::DeckLoadApplied::Kind;
    if (applied.kind == Applied::Dropped) return;
    engine::Deck& deck = state.decks[applied.deck];
    if (applied.kind == Applied::Failed) {
        // The deck was reset for a playlist item, so the link is gone from
        // the deck; apply_deck_load hands it back.
        auto& pl = state.player.playlist;
        if (applied.playlist_item && pl && *applied.playlist_item < pl->items.size())
            pl->items[*applied.playlist_item].state = ItemState::failed(applied.error);
        // Whatever was to start now could not: the playlist moves on.
        if (applied.playlist_item && applied.start_when_loaded) state.start_retry = true;
        // A port shows its error and a row its failed state; a Button Box
        // sound has no display of its own, so the status line says it.
        if (engine::is_box_deck(applied.deck)) log_and_show(state, applied.error);
        return;
    }
    playlist::PlaylistItem* item = linked_item(state, deck);
    if (!item || !deck.sound) return;
    item->state = ItemState::in_player(applied.deck);
    if (!item->duration && deck.sound->rate) item->duration = deck.sound->seconds();
    if (!item->cue && deck.cue) item->cue = deck.cue;
}

// The segue frame a sound gets from its cue or its level envelope: where
// the next sound of a sequence starts.
uint64_t segue_frame_of(const engine::Deck& deck, float next_db) {
    const engine::LoadedSound& s = *deck.sound;
    if (deck.cue && deck.cue->auto_out_point) return engine::cue_frame(*deck.cue->auto_out_point, s.rate, s.frames);
    const uint64_t block = std::max<uint32_t>(s.rate / 100, 1);
    const float* env = s.level_envelope.data();
    for (size_t i = s.level_envelope.size(); i-- > 0;)
        if (env[i] >= next_db) return std::min<uint64_t>(s.frames, (uint64_t(i) + 1) * block);
    return s.frames;
}

// A playlist deck whose segue frame moves for the item that follows it:
// that item is a voice track with a Start Offset and begins that far from
// the link point of the deck's item (its cue's Auto Out Point, else its
// duration; a negative offset reaches back over its end). None otherwise.
struct OffsetSegue {
    size_t deck;
    uint64_t frame;
};
std::optional<OffsetSegue> start_offset_segue(const AppState& state, std::optional<size_t> from,
                                              std::optional<size_t> next) {
    if (!from || !state.player.playlist) return std::nullopt;
    const engine::Deck& deck = state.decks[*from];
    if (!deck.playlist_item || !deck.sound) return std::nullopt;
    const auto& items = state.player.playlist->items;
    const size_t on_item = *deck.playlist_item;
    if (!next || *next == on_item || *next >= items.size() || on_item >= items.size()) return std::nullopt;
    const auto& n = items[*next];
    if (!player::is_playable(n.state) || !n.cue || !n.cue->start_offset) return std::nullopt;
    const auto& it = items[on_item];
    const std::optional<double> link_point = it.cue && it.cue->auto_out_point ? it.cue->auto_out_point : it.duration;
    if (!link_point) return std::nullopt;
    return OffsetSegue{*from,
                       engine::cue_frame(*link_point + *n.cue->start_offset, deck.sound->rate, deck.sound->frames)};
}

// The segue frames moved by a Start Offset: the on-air deck's for the next
// item, and the next item's deck's for the item after it, since that deck
// is linked before it starts and may pass its segue frame before a frame
// sees it on air.
std::vector<OffsetSegue> start_offset_segues(AppState& state) {
    std::vector<OffsetSegue> out;
    const auto ctx = app::player_context(state);
    // The next item as chaining settles it later in this frame.
    const auto next = checked_next_item(state);
    if (auto on = start_offset_segue(state, player::on_air_playlist_deck(ctx), next)) out.push_back(*on);
    if (next) {
        const auto standby = player::playlist_deck_of_item(ctx, *next);
        const auto after = player::following_item(ctx, *next);
        if (auto s = start_offset_segue(state, standby, after); s && (out.empty() || out[0].deck != s->deck))
            out.push_back(*s);
    }
    return out;
}

}  // namespace

void take_scan_results(AppState& state) {
    if (!state.scanner) return;
    while (auto r = state.scanner->results().try_recv()) player::apply_scan_result(state.player, std::move(*r));
}

void take_deck_loads(AppState& state) {
    // With no output open a decoded sound has nowhere to play. Its result
    // stays queued, with everything behind it, until the outputs are back:
    // failing it would lose a load the user or the playlist is waiting for.
    engine::OutputSet* outputs = open_outputs(state);
    if (!outputs) return;
    // A sound that starts the moment it is installed follows the current
    // setting, not last frame's copy.
    outputs->deck_share->skip_lead_in.store(state.skip_lead_in, std::memory_order_relaxed);
    while (auto r = state.loads.receiver.try_recv()) {
        const auto applied = engine::apply_deck_load(state.decks, outputs, std::move(*r));
        note_start_step("deck-load");
        note_load(state, applied);
    }
}

namespace {

// A deck's sound stopped: a port's end, a playlist item played.
void note_stop(AppState& state, size_t d) {
    engine::Deck& deck = state.decks[d];
    if (engine::is_port_deck(d)) {
        // Cue stops a port but leaves it ready; any other stop ends it.
        deck.ended = !deck.cue_again;
        deck.cue_again = false;
    }
    if (playlist::PlaylistItem* item = linked_item(state, deck)) {
        item->played_stop = state.time_text;
        if (!item->state.is(Kind::Failed)) item->state = ItemState::played();
    }
}

// A deck's sound started: its stamp, the playlist's next item, the other
// playlist decks faded when asked.
void note_start(AppState& state, size_t d) {
    engine::Deck& deck = state.decks[d];
    deck.started_at = state.now_ns();
    // A port or the playlist started again after Shift+Esc, by a person
    // or a timed event, ends the hold on every deck: from here on the
    // sequence hands over as before the stop. A start the audio side
    // took just before the stop shows here with that stop still
    // pending; it ends nothing.
    if (d < engine::kFirstBoxDeck && !deck.control()->stop_request.load(std::memory_order_acquire))
        state.held_by_stop_all.fill(false);
    if (!deck.playlist_item) return;
    if (playlist::PlaylistItem* item = linked_item(state, deck)) {
        item->played_start = state.time_text;
        item->played_stop.reset();
    }
    state.player.next_item = player::following_item(app::player_context(state), *deck.playlist_item);
    if (state.player.fade_others_on_start) {
        state.player.fade_others_on_start = false;
        for (size_t o = engine::kFirstPlaylistDeck; o < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount;
             ++o) {
            if (o == d || !state.decks[o].playing()) continue;
            state.decks[o].control()->request_fade(std::max<uint32_t>(state.fade_ms, 1));
        }
    }
}

}  // namespace

void follow_deck_edges(AppState& state) {
    const auto now = app::local_now(state);
    state.time_text = timed::format_time_of_day(now.second);

    for (size_t d = 0; d < engine::kDeckCount; ++d) {
        engine::Deck& deck = state.decks[d];
        const bool playing = deck.playing();
        // A start the audio side took since the last frame, also one whose
        // sound has ended again by now: a slow frame must not lose an item
        // that played whole between two frames.
        bool started_unseen = false;
        if (engine::PlayControl* c = deck.control()) {
            const uint32_t starts = c->starts.load(std::memory_order_acquire);
            started_unseen = starts != c->starts_noticed;
            c->starts_noticed = starts;
        }
        if (playing == deck.was_playing && !(started_unseen && !playing)) continue;
        const bool was_playing = deck.was_playing;
        deck.was_playing = playing;

        if (!playing) {
            if (!was_playing) note_start(state, d);  // played whole between two frames
            note_stop(state, d);
            continue;
        }
        note_start(state, d);
    }
}

void update_decks(AppState& state) {
    if (engine::DeckShare* share = state.share())
        share->skip_lead_in.store(state.skip_lead_in, std::memory_order_relaxed);
    const auto offsets = start_offset_segues(state);
    for (size_t d = 0; d < engine::kDeckCount; ++d) {
        engine::Deck& deck = state.decks[d];
        engine::PlayControl* c = deck.control();
        if (!c) {
            deck.meter = 0.0f;
            continue;
        }
        // Each segue frame is worked out in full and written once: the
        // audio side reads it at any moment, and a frame it saw half-way
        // would start the next sound early. While a Start Offset moves the
        // on-air deck's frame, its own one is kept aside and comes back
        // once no offset applies.
        uint64_t segue = segue_frame_of(deck, state.next_db);
        const auto offset = std::find_if(offsets.begin(), offsets.end(), [d](const OffsetSegue& o) { return o.deck == d; });
        if (offset != offsets.end()) {
            if (!deck.saved_segue) deck.saved_segue = segue;
            segue = offset->frame;
        } else if (deck.saved_segue) {
            segue = *deck.saved_segue;
            deck.saved_segue.reset();
        }
        c->segue_frame.store(segue, std::memory_order_relaxed);
        if (auto ms = c->take_start_latency_ms()) {
            deck.last_start_latency_ms = *ms;
            state.start_latencies.add(*ms);
        }
        const float peak = c->take_peak();
        deck.meter = peak > deck.meter ? peak : std::max(deck.meter - state.fall_amount, 0.0f);
    }
}

}  // namespace vyr::frame
