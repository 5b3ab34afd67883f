// The frame's deck steps: what the background threads finished comes into
// the decks and the playlist, each deck's start and stop is noticed exactly
// once, and every loaded deck's shared control block is kept current.
//
//   take_scan_results ... cue data, durations and probe errors of items
//   take_deck_loads ..... decoded sounds installed, failed loads recorded
//   follow_deck_edges ... start stamps, played times, Played and ENDED,
//                         the next item, fading the other playlist decks
//   update_decks ........ segue frames, start latencies, meters

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/deck_loader.h"
#include "main/frame_loop.h"
#include "player/playlist_player.h"
#include "player/playlist_scan.h"
#include "timed/timed_event.h"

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
        note_load(state, applied);
    }
}

void follow_deck_edges(AppState& state) {
    const auto now = app::local_now(state);
    state.time_text = timed::format_time_of_day(now.second);

    for (size_t d = 0; d < engine::kDeckCount; ++d) {
        engine::Deck& deck = state.decks[d];
        const bool playing = deck.playing();
        if (playing == deck.was_playing) continue;
        deck.was_playing = playing;

        if (!playing) {
            if (engine::is_port_deck(d)) {
                // Cue stops a port but leaves it ready; any other stop ends it.
                deck.ended = !deck.cue_again;
                deck.cue_again = false;
            }
            if (playlist::PlaylistItem* item = linked_item(state, deck)) {
                item->played_stop = state.time_text;
                if (!item->state.is(Kind::Failed)) item->state = ItemState::played();
            }
            continue;
        }

        deck.started_at = state.now_ns();
        // Started again by anyone: automation may take it up again.
        state.held_by_stop_all[d] = false;
        if (!deck.playlist_item) continue;
        if (playlist::PlaylistItem* item = linked_item(state, deck)) {
            item->played_start = state.time_text;
            item->played_stop.reset();
        }
        state.player.next_item = player::following_item(state.player, *deck.playlist_item);
        if (state.player.fade_others_on_start) {
            state.player.fade_others_on_start = false;
            for (size_t o = engine::kFirstPlaylistDeck; o < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount;
                 ++o) {
                if (o == d || !state.decks[o].playing()) continue;
                state.decks[o].control()->request_fade(std::max<uint32_t>(state.fade_ms, 1));
            }
        }
    }
}

void update_decks(AppState& state) {
    if (engine::DeckShare* share = state.share())
        share->skip_lead_in.store(state.skip_lead_in, std::memory_order_relaxed);
    for (auto& deck : state.decks) {
        engine::PlayControl* c = deck.control();
        if (!c) {
            deck.meter = 0.0f;
            continue;
        }
        c->segue_frame.store(segue_frame_of(deck, state.next_db), std::memory_order_relaxed);
        if (auto ms = c->take_start_latency_ms()) {
            deck.last_start_latency_ms = *ms;
            state.start_latencies.push_back(*ms);
        }
        const float peak = c->take_peak();
        deck.meter = peak > deck.meter ? peak : std::max(deck.meter - state.fall_amount, 0.0f);
    }
}

}  // namespace vyr::frame
