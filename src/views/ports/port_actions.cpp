#include "views/ports/port_actions.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app_state.h"
#include "dialogs/file_dialogs.h"
#include "player/playlist_player.h"
#include "portlist/port_lists.h"

namespace vyr::views {

namespace {

void end_port(app::AppState& state, size_t port) {
    auto ctx = app::port_context(state);
    portlist::return_port_next(ctx, port);
    if (!state.ports.lists[port].empty()) {
        portlist::advance_port_list(ctx, port, false);
    } else {
        engine::reset_deck(state.decks, state.share(), port);
    }
}

void cue_port(app::AppState& state, size_t port) {
    engine::Deck& deck = state.decks[port];
    engine::PlayControl* c = deck.control();
    if (!c) return;
    // A playing sound stopped by Cue comes back READY; an ENDED one is made
    // READY too, the same as the remote's cue does, so the strip and the
    // remote never disagree about a port.
    if (c->playing.load(std::memory_order_acquire)) deck.cue_again = true;
    c->request_stop();
    deck.ended = false;
}

void apply_one(app::AppState& state, const PortAction& a) {
    if (!portlist::valid_port(size_t(a.port))) return;
    const auto port = size_t(a.port);
    switch (a.kind) {
        case PortActionKind::Play: {
            state.answer_silent_start();
            auto ctx = app::player_context(state);
            player::press_deck_play(ctx, port);
            break;
        }
        case PortActionKind::End:
        case PortActionKind::Eject:
            end_port(state, port);
            break;
        case PortActionKind::Cue:
            cue_port(state, port);
            break;
        case PortActionKind::Seq:
            state.port_seq_flags[port] = !state.port_seq_flags[port];
            break;
        case PortActionKind::Fade:
            if (engine::PlayControl* c = state.decks[port].control()) c->request_fade(std::max<uint32_t>(state.fade_ms, 1));
            break;
        case PortActionKind::LoadFiles:
            // Dropped while another dialog is open; the answer comes back to
            // the frame loop under the same key.
            if (state.env.dialogs)
                dialogs::start_dialog(*state.env.dialogs, fmt::format("port{}", port), dialogs::run_audio_dialog,
                                      dialogs::DialogKind::PickFiles);
            break;
        case PortActionKind::Tap: {
            if (!state.selection) break;  // taken by an earlier tap this frame
            app::Selection held = std::move(*state.selection);
            state.selection.reset();
            app::add_to_port_list(state, port, std::move(held.path), std::move(held.title));
            break;
        }
        case PortActionKind::ListNext: {
            auto ctx = app::port_context(state);
            portlist::port_list_move_to_top(ctx, port, size_t(a.index));
            break;
        }
        case PortActionKind::ListRemove: {
            auto ctx = app::port_context(state);
            portlist::remove_port_list_entry(ctx, port, size_t(a.index));
            break;
        }
    }
}

}  // namespace

void apply_port_actions(app::AppState& state, const PortActions& actions) {
    for (const PortAction& a : actions) apply_one(state, a);
}

}  // namespace vyr::views
