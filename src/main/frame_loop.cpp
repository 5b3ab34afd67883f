/*
 * Runs one frame of the program as a fixed list of named steps, each working on the shared
 * AppState and, where needed, the window host. run_frame calls them strictly in list order, so a
 * step sees what the earlier ones left in the state. The small steps defined here pass on dialog
 * handles, set the title, time the frame and ask for the next repaint.
 */
#include "main/frame_loop.h"

#include <algorithm>
#include <utility>

#include "app/daily_playlist.h"
#include "main/launch.h"

namespace vyr::frame {

namespace {

constexpr uint32_t kFirstFrames = 10;
constexpr uint32_t kFirstFramesRepaintMs = 30;
constexpr uint32_t kRepaintMs = 20;
constexpr uint32_t kRepaintMsPi = 40;

// Adapts a step that needs no host to the signature the list expects; the function is a template
// argument, so each one gets its own wrapper.
template <void (*F)(AppState&)>
void plain(AppState& s, FrameHost&) {
    F(s);
}

void daily_step(AppState& s, FrameHost&) { app::daily_playlist_tick(s, false); }
void draw_step(AppState& s, FrameHost& host) {
    host.draw_main_window(s);
    // The exchange empties the command as it is read, so one request switches the window once, not
    // on each frame.
    if (s.fullscreen_command) host.set_fullscreen(*std::exchange(s.fullscreen_command, std::nullopt));
}

}  // namespace

// Order matters: frame time must precede deck upkeep, which lowers the meters by fall_amount, and
// keys precede the main window, so a key's effect is drawn in the same frame.
std::vector<FrameStep> frame_steps() {
    return {
        {"dialog handles", note_dialog_handles},
        {"dialog results", plain<take_dialog_results>},
        {"playlist files", plain<app::take_playlist_reads>},
        {"first frames", first_frames},
        {"window title", update_title},
        {"remote server start", start_remote_server},
        {"frame time", plain<measure_frame_time>},
        {"scan results", plain<take_scan_results>},
        {"deck loads", plain<take_deck_loads>},
        {"deck edges", plain<follow_deck_edges>},
        {"deck upkeep", plain<update_decks>},
        {"playlist chaining", plain<chain_playlist>},
        {"port links", plain<link_ports>},
        {"port lists", plain<keep_port_lists>},
        {"box players", plain<update_box_players>},
        {"remote commands", plain<apply_remote_commands>},
        {"remote state", plain<publish_remote_state>},
        {"daily playlist", daily_step},
        {"timed events", plain<check_timed_events>},
        {"output watchdog", plain<watch_outputs>},
        {"resume restarts", plain<restart_resumed_decks>},
        {"resume save", plain<save_resume_state>},
        {"recordings", plain<watch_recordings>},
        {"keys", handle_keys},
        {"main window", draw_step},
        {"repaint", request_next_frame},
    };
}

void run_frame(AppState& state, FrameHost& host) {
    // Built once: the list is fixed for the process.
    static const std::vector<FrameStep> steps = frame_steps();
    run_frame(state, host, steps);
}

void run_frame(AppState& state, FrameHost& host, const std::vector<FrameStep>& steps) {
    for (const auto& step : steps) step.run(state, host);
}

void note_dialog_handles(AppState& state, FrameHost& host) {
    if (!state.env.dialogs) return;
    auto repaint = host.repaint_handle();
    state.env.dialogs->note_frame(host.native_handles(), repaint ? *repaint : window::Repaint{});
}

void first_frames(AppState& state, FrameHost& host) {
    if (state.frame_count >= kFirstFrames) return;
    ++state.frame_count;
    // The count stops at kFirstFrames, so it equals 3 only once and a later F11 is not overruled.
    if (state.frame_count == 3 && state.settings.fullscreen) {
        state.fullscreen_active = true;
        host.set_fullscreen(true);
    }
    host.request_repaint_after_ms(kFirstFramesRepaintMs);
}

void update_title(AppState& state, FrameHost& host) {
    std::string title = startup::window_title();
    if (title == state.last_title) return;
    host.set_title(title);
    state.last_title = std::move(title);
}

void measure_frame_time(AppState& state) {
    const uint64_t now = state.now_ns();
    if (state.last_frame_time) {
        const uint64_t elapsed = now > *state.last_frame_time ? now - *state.last_frame_time : 0;
        const float seconds = float(double(elapsed) / 1e9);
        // The meters fall by 1.2 per second: a 20 ms frame gives 0.024. Capping at 0.2 s limits
        // one frame's drop to 0.24 after a stall.
        state.fall_amount = 1.2f * std::min(seconds, 0.2f);
    } else {
        state.fall_amount = 0.0f;
    }
    state.last_frame_time = now;
}

void request_next_frame(AppState& state, FrameHost& host) {
    host.request_repaint_after_ms(state.env.raspberry_pi ? kRepaintMsPi : kRepaintMs);
}

}  // namespace vyr::frame
