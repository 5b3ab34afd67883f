// The remote control's three places in the frame:
//
//   start_remote_server ..... first frame only: cells, listener, status
//   apply_remote_commands ... every command since the last frame, in
//                             arrival order, unless monitor-only is set
//   publish_remote_state .... a new snapshot at most every 100 ms, and only
//                             while a client is connected
//
// A command names ports, rows and cells by number, straight from the
// network: every index is tested here or by the operation called, and a
// command that cannot be applied is dropped without a word.
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "app/playlist_edit.h"
#include "main/frame_loop.h"
#include "paths/data_folder.h"
#include "player/playlist_player.h"
#include "remote/http_files.h"
#include "remote/remote_state.h"
#include "remote/server.h"
#include "control/box_actions.h"
#include "views/ports/port_actions.h"
#include "views/ports/waveform_strip.h"

namespace vyr::frame {

namespace {

using remote::Command;
using remote::CommandKind;

constexpr uint64_t kPublishSpacingNs = 100'000'000;

uint32_t fade_length(const AppState& state) { return std::max<uint32_t>(state.fade_ms, 1); }

// --- seeking ----------------------------------------------------------------------

// Moves a deck's sound to `frac` of its length, as a drag on its waveform
// does: a playing sound ramps over at its next audio frame, a stopped one
// shows the place at once and starts there next time.
void seek_deck(engine::Deck& deck, double frac) {
    engine::PlayControl* c = deck.control();
    if (!deck.sound || !c) return;
    const uint64_t frames = deck.sound->frames;
    const uint32_t rate = deck.sound->rate;
    const double f = std::clamp(std::isnan(frac) ? 0.0 : frac, 0.0, 1.0);
    const double seconds = rate > 0 ? std::max(0.0, f * (double(frames) / rate)) : 0.0;
    c->request_seek(views::seek_target_frame(frames, rate, seconds));
}

// The ports strip's own actions: the remote's port commands do exactly
// what its buttons do.
void port_action(AppState& state, views::PortActionKind kind, size_t port, uint64_t index = 0) {
    views::apply_port_actions(state, {views::PortAction{kind, port, index}});
}

// --- playlist -----------------------------------------------------------------------

bool row_ok(const AppState& state, uint64_t n) {
    return state.player.playlist && n < state.player.playlist->items.size();
}

// Play on a row: the row on air fades (once: a second press while it
// fades does not restart it); any other row starts.
void playlist_start(AppState& state, size_t row) {
    state.answer_silent_start();
    auto ctx = app::player_context(state);
    const std::optional<size_t> on_air = player::on_air_playlist_deck(ctx);
    if (on_air && state.decks[*on_air].playlist_item == row) {
        for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d) {
            engine::Deck& deck = state.decks[d];
            if (deck.playlist_item != row || !deck.playing()) continue;
            engine::PlayControl* c = deck.control();
            if (!c->fading.load(std::memory_order_acquire)) c->request_fade(fade_length(state));
            return;
        }
        return;
    }
    player::start_playlist_at(ctx, row);
}

void playlist_tap(AppState& state, size_t row) {
    if (state.selection) {
        app::drop_selection_into_playlist(state, row);
        return;
    }
    auto& items = state.player.playlist->items;
    for (size_t r = row; r < items.size(); ++r) {
        using K = playlist::ItemState::Kind;
        if (items[r].state.is(K::Failed) || items[r].state.is(K::Note)) continue;
        state.player.next_item = r;
        return;
    }
}

// --- panes -------------------------------------------------------------------------

std::optional<app::PaneKind> pane_named(std::string_view name) {
    if (name == "playlist") return app::PaneKind::Playlist;
    if (name == "buttons") return app::PaneKind::ButtonBox;
    if (name == "database") return app::PaneKind::Database;
    if (name == "production") return app::PaneKind::Production;
    return std::nullopt;
}

void show_pane(AppState& state, app::PaneKind kind, bool left) {
    app::PaneKind& mine = left ? state.left_pane : state.right_pane;
    app::PaneKind& other = left ? state.right_pane : state.left_pane;
    if (other == kind) other = mine;
    mine = kind;
}

// --- one command ----------------------------------------------------------------------

void apply_command(AppState& state, const Command& c) {
    const bool port_ok = c.i < engine::kPortCount;
    const size_t port = size_t(c.i);
    switch (c.kind) {
        case CommandKind::Auth: return;
        case CommandKind::PortPlay:
            if (port_ok) port_action(state, views::PortActionKind::Play, port);
            return;
        case CommandKind::PortCue:
            if (port_ok) port_action(state, views::PortActionKind::Cue, port);
            return;
        case CommandKind::PortEnd:
            if (port_ok) port_action(state, views::PortActionKind::End, port);
            return;
        case CommandKind::PortFade:
            if (port_ok) port_action(state, views::PortActionKind::Fade, port);
            return;
        case CommandKind::PortSeq:
            if (port_ok) port_action(state, views::PortActionKind::Seq, port);
            return;
        case CommandKind::PortTap:
            // The selection is used up whether the port takes it, queues it
            // or refuses it.
            if (port_ok) port_action(state, views::PortActionKind::Tap, port);
            return;
        case CommandKind::PortSeek:
            if (port_ok && !state.decks[port].ended) seek_deck(state.decks[port], c.frac);
            return;
        case CommandKind::PortListNext:
            if (port_ok) port_action(state, views::PortActionKind::ListNext, port, c.n);
            return;
        case CommandKind::PortListRemove:
            if (port_ok) port_action(state, views::PortActionKind::ListRemove, port, c.n);
            return;
        case CommandKind::PlStart:
            if (row_ok(state, c.n)) playlist_start(state, size_t(c.n));
            return;
        case CommandKind::PlTap:
            if (row_ok(state, c.n)) playlist_tap(state, size_t(c.n));
            return;
        case CommandKind::PlStop:
            if (row_ok(state, c.n)) state.player.playlist->items[c.n].stop = !state.player.playlist->items[c.n].stop;
            return;
        case CommandKind::PlFad:
            if (row_ok(state, c.n)) state.player.playlist->items[c.n].fad = !state.player.playlist->items[c.n].fad;
            return;
        case CommandKind::PlDone:
            if (row_ok(state, c.n)) {
                auto ctx = app::player_context(state);
                player::toggle_item_done(ctx, size_t(c.n));
            }
            return;
        case CommandKind::PlNext:
            state.answer_silent_start();
            if (state.player.next_item) {
                auto ctx = app::player_context(state);
                player::start_playlist_at(ctx, *state.player.next_item);
            }
            return;
        case CommandKind::PlFade:
            for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
                if (state.decks[d].playing()) state.decks[d].control()->request_fade(fade_length(state));
            return;
        case CommandKind::Seek: {
            auto ctx = app::player_context(state);
            if (const auto d = player::on_air_playlist_deck(ctx)) seek_deck(state.decks[*d], c.frac);
            return;
        }
        case CommandKind::ModeNext: {
            using M = player::PlayoutMode;
            M& mode = state.player.playout_mode;
            mode = mode == M::Auto ? M::Manual : mode == M::Manual ? M::LiveAssist : M::Auto;
            return;
        }
        case CommandKind::BoxPress:
            state.box_notice.clear();
            control::press_box_cell(state, size_t(std::min<uint64_t>(c.n, SIZE_MAX)));
            return;
        case CommandKind::CancelSelect:
            state.selection.reset();
            return;
        case CommandKind::Pane:
            if (const auto kind = pane_named(c.pane)) show_pane(state, *kind, c.left);
            return;
    }
}

}  // namespace

void start_remote_server(AppState& state, FrameHost& host) {
    if (state.remote_started) return;
    state.remote_started = true;
    const uint16_t port = state.settings.remote_port;
    if (port == 0) return;

    auto [link, shared] = remote::make_remote_cells(state.settings.remote_pin);
    if (auto repaint = host.repaint_handle()) shared.repaint = [r = *repaint] { r.request(); };
    std::error_code ec;
    shared.remote_folder = remote::choose_remote_folder(std::filesystem::current_path(ec), paths::program_folder());
    shared.sign_in_file = state.env.data_dir / remote::kSignInFileName;
    const std::string pin = state.settings.remote_pin;

    auto listening = remote::start_remote_listener(std::move(shared), state.env.remote_address, port);
    if (!listening.ok()) {
        // The threads' bundle, and with it the only sender, is gone: no
        // command can ever arrive.
        link.remote_status = fmt::format("Remote couldn't use port {}: {}", port, listening.error());
        // Tablets are turned away from now on: the presenter hears of it
        // where they look, not only on the Network page.
        state.add_start_message(link.remote_status);
    } else {
        link.remote_status = "Remote on " + remote::remote_url(port);
        // Said beside what start-up said (a restart notice, a file set
        // aside), not instead of it.
        if (pin.empty())
            state.add_start_message(link.remote_status + ": no PIN is set, so anyone on the network can control VYR");
    }
    link.last_publish = state.now_ns();
    state.remote = std::move(link);
}

void apply_remote_commands(AppState& state) {
    if (!state.remote) return;
    // What arrives while these are applied waits for the next frame.
    const std::vector<Command> commands = state.remote->command_rx.drain();
    for (const Command& c : commands) {
        // Read before each one: a Save between two frames applies at once.
        if (state.settings.remote_monitor_only) continue;
        apply_command(state, c);
    }
}

void publish_remote_state(AppState& state) {
    if (!state.remote) return;
    remote::RemoteLink& link = *state.remote;
    if (link.client_count->load(std::memory_order_acquire) == 0) return;
    const uint64_t now = state.now_ns();
    if (now < link.last_publish || now - link.last_publish < kPublishSpacingNs) return;
    remote::publish_snapshot(link, remote::remote_state_text(state));
    link.last_publish = now;
}

}  // namespace vyr::frame
