// Keyboard commands: the presenter's fixed keys, read once per frame.
//
//   gates ............... a file dialog in flight, a focused text field
//   configuration ....... Ctrl+Q builds the window's working copy; keys
//                         give way while a window shows it
//   folder search ....... typing, Space, Enter, Backspace in an open folder
//   commands ............ F5-F8, Space, Esc, Shift+Esc, F11
//
// Keys never wait for a later frame: while a gate holds, this frame's
// events are dropped, not kept.
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "main/frame_loop.h"
#include "player/playlist_player.h"
#include "timed/timed_editor.h"
#include "control/box_actions.h"
#include "util/channel.h"
#include "util/start_steps.h"
#include "util/thread.h"

namespace vyr::frame {

namespace {

// --- configuration ---------------------------------------------------------------

std::vector<std::string> device_names(const Result<std::vector<audioio::Device>>& listed) {
    std::vector<std::string> names;
    if (!listed.ok()) return names;  // the window still opens, with empty lists
    for (const auto& device : listed.value()) names.push_back(device.name);
    return names;
}

// The device lists come from a worker: with no stream open, listing them
// starts the sound library afresh, which takes a few hundred milliseconds
// and may hang on a dead sound server. The window opens at once with empty
// lists, and a later frame fills them in (take_device_scan).
void start_device_scan(AppState& state) {
    state.device_scan.reset();
    if (!state.env.audio) return;
    auto [tx, rx] = make_channel<audioio::DeviceScan>();
    state.device_scan = std::move(rx);
    spawn_detached("device scan", [sender = std::move(tx), audio = state.env.audio]() mutable {
        sender.send(audio->scan_devices());
    });
}

views::ConfigState make_config_copy(const AppState& state) {
    views::ConfigState copy;
    copy.settings = state.settings;
    copy.paths_text = state.paths_text;
    timed::load_timed_editor(copy.timed, state.timed_event_list);
    // Opening the window is not an edit: Save must not rewrite the file
    // unless something changes.
    copy.timed.changed = false;
    copy.last_loaded = state.loaded_at;
    return copy;
}

// A finished device scan goes to the configuration copy that asked for it;
// with the window closed meanwhile it is dropped.
void take_device_scan(AppState& state) {
    if (!state.device_scan) return;
    auto scan = state.device_scan->try_recv();
    if (!scan) {
        if (state.device_scan->disconnected()) state.device_scan.reset();
        return;
    }
    state.device_scan.reset();
    if (!state.config) return;
    state.config->output_devices = device_names(scan->outputs);
    state.config->input_devices = device_names(scan->inputs);
    if (scan->default_output) state.config->default_output = scan->default_output->name;
}

// --- folder search ------------------------------------------------------------------

bool only_white_space(const std::string& text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') return false;
    return true;
}

// Drops the last character, not the last byte, so the search stays valid
// UTF-8 after a Backspace on "é".
void drop_last_character(std::string& text) {
    while (!text.empty()) {
        const auto byte = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((byte & 0xC0) != 0x80) break;  // a lead byte or a plain ASCII one
    }
}

bool box_on_show(const AppState& state) {
    return state.left_pane == app::PaneKind::ButtonBox || state.right_pane == app::PaneKind::ButtonBox;
}

// A pressed key in an open folder; true when the search took it.
bool folder_search_key(AppState& state, control::FolderView& view, const KeyEvent& key) {
    switch (key.key) {
        case Key::Space:
            // The blank arrives as typed text; with no search yet Space
            // keeps its usual meaning.
            return !view.search.empty();
        case Key::Enter:
            if (view.search.empty() || view.matches.empty()) return false;
            control::press_box_cell(state, 1);  // a new search shows the first page
            return true;
        case Key::Backspace: {
            if (view.search.empty()) return false;
            std::string rest = view.search;
            drop_last_character(rest);
            control::search_folder_entries(view, std::move(rest));
            return true;
        }
        default:
            return false;
    }
}

// --- commands ----------------------------------------------------------------------

// Esc backs out one step and never touches audio.
void back_out_one_step(AppState& state) {
    if (state.pending_box_import) {
        state.pending_box_import.reset();
    } else if (state.selection) {
        state.selection.reset();
    } else if (state.button_setup) {
        state.button_setup.reset();
    } else if (state.player.detail_entry) {
        state.player.detail_entry.reset();
    } else if (state.folder_view) {
        if (!state.folder_view->search.empty()) {
            control::search_folder_entries(*state.folder_view, std::string());
        } else {
            state.folder_view.reset();
            state.box_path.clear();
        }
    } else if (!state.box_path.empty()) {
        state.box_path.clear();
    }
}

// Shift+Esc: silence on every deck, and nothing the program would start by
// itself afterwards. Stopping the sounds alone is not enough: a load under
// way would start when installed, a start retry or the timed start would
// start the next item, a restored deck would restart, and a segue link
// would start the next deck. All of those go; a person (or a timed event)
// starts what plays next. Loads under way carry on: their sounds arrive
// stopped.
void stop_all_decks(AppState& state) {
    engine::DeckShare* share = state.share();
    if (share) {
        for (size_t d = 0; d < engine::kDeckCount; ++d) {
            share->start_when_loaded[d].store(false, std::memory_order_release);
            share->set_next_deck(d, engine::kNoDeck);
        }
    }
    state.start_retry = false;
    state.player.timed_start = player::TimedStart{};
    state.resume_starts.clear();

    for (size_t d = 0; d < engine::kDeckCount; ++d) {
        state.held_by_stop_all[d] = true;
        engine::PlayControl* control = state.decks[d].control();
        if (!control) continue;
        // A start not yet taken by the audio side would win over the stop
        // (the source takes a start first). Dropping it under the deck's
        // slot lock also keeps a segue start of another deck from slipping
        // in between.
        std::unique_lock<std::mutex> slot;
        if (share) slot = std::unique_lock<std::mutex>(share->slots[d].lock);
        control->start_request.store(false, std::memory_order_release);
        control->request_stop();
    }
    // A port's sound that gave way to its next one plays on until its end;
    // it is a port's audio too.
    for (auto& sound : state.ports.still_sounding)
        if (sound.control && sound.control->playing.load(std::memory_order_acquire))
            sound.control->request_stop();
    for (auto& next : state.ports.next)
        if (next && next->sound.control && next->sound.control->playing.load(std::memory_order_acquire))
            next->sound.control->request_stop();
}

void command_key(AppState& state, FrameHost& host, const KeyEvent& key) {
    switch (key.key) {
        case Key::F5:
        case Key::F6:
        case Key::F7:
        case Key::F8: {
            const size_t deck = key.key == Key::F5 ? 0 : key.key == Key::F6 ? 1 : key.key == Key::F7 ? 2 : 3;
            state.answer_silent_start();
            auto ctx = app::player_context(state);
            player::press_deck_play(ctx, deck);
            break;
        }
        case Key::Escape:
            // Shift+Esc stops everything whatever is open; a plain Esc
            // first closes an open menu, as a menu does.
            if (key.shift) {
                stop_all_decks(state);
            } else if (!host.close_menus()) {
                back_out_one_step(state);
            }
            break;
        case Key::Space:
            note_start_step("space");
            state.answer_silent_start();
            if (state.player.next_item) {
                auto ctx = app::player_context(state);
                player::start_playlist_at(ctx, *state.player.next_item);
            }
            break;
        case Key::F11:
            state.fullscreen_active = !state.fullscreen_active;
            host.set_fullscreen(state.fullscreen_active);
            break;
        default:
            break;
    }
}

// `config_on_screen`: a configuration window showed the working copy in the
// last frame; its own rules take the keys then.
void handle_event(AppState& state, FrameHost& host, const InputEvent& event, bool config_on_screen) {
    const KeyEvent* key = std::get_if<KeyEvent>(&event);
    if (key && key->key == Key::Q && key->pressed && !key->repeat && key->ctrl) {
        // Ctrl+Q never closes the window (its own buttons do).
        if (!state.config) {
            state.config = make_config_copy(state);
            start_device_scan(state);
        }
        return;
    }
    if (config_on_screen) return;

    const bool searching = state.folder_view && box_on_show(state);
    if (!key) {
        if (!searching) return;
        const std::string& typed = std::get<std::string>(event);
        control::FolderView& view = *state.folder_view;
        // A search cannot begin with white space.
        if (view.search.empty() && only_white_space(typed)) return;
        control::search_folder_entries(view, view.search + typed);
        return;
    }
    if (!key->pressed) return;
    // The search takes held keys too: holding Backspace deletes one
    // character per repeat.
    if (searching && folder_search_key(state, *state.folder_view, *key)) return;
    if (key->repeat) return;  // holding F5 presses Play once
    command_key(state, host, *key);
}

}  // namespace

void handle_keys(AppState& state, FrameHost& host) {
    take_device_scan(state);
    // Taken first so that keys of a gated frame are dropped, not held back.
    const std::vector<InputEvent> events = host.input_events();
    // A working copy that no window draws must not take the keys: F5-F8,
    // Space and Shift+Esc would be dead for the rest of the run. The mark
    // is cleared here and set again by the window each frame it draws.
    if (state.config) state.config->shown_last_frame = std::exchange(state.config->on_screen, false);
    const bool config_on_screen = state.config && state.config->shown_last_frame;
    if (state.env.dialogs && state.env.dialogs->is_dialog_open()) return;
    if (host.widget_has_focus()) return;
    for (const auto& event : events) handle_event(state, host, event, config_on_screen);
}

}  // namespace vyr::frame
