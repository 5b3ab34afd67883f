// The per-frame update: everything the program does outside the audio
// callbacks and the background threads happens in run_frame, once per frame
// on the user-interface thread, in a fixed order of steps. Each step is a
// function over the AppState that a test can call on its own.
//
//   run_frame, frame_steps ...... the order (the step list is what runs)
//   frame bookkeeping ........... dialog handles, first frames, title,
//                                 frame time, repaint
//   dialog results .............. "playlist", "files", "port0".."port3"
//   playlist files .............. playlist files read on workers, installed
//                                 (app/playlist_loads.h)
//   decks ....................... scan results, deck loads, edges, upkeep
//   chaining .................... playlist chaining, port sequence links
//   ports ....................... port lists, Button Box upkeep
//   remote ...................... server start, commands, state publishing
//   schedule .................... daily playlist, timed events
//   outputs ..................... the output watchdog and retry
//   recovery .................... resume restarts, resume save, exit
//   recordings .................. running takes drained, voice-track saves
//   keys, drawing ............... keyboard commands, the main window
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "main/frame_host.h"

namespace vyr::frame {

using app::AppState;

// One step of the frame: its name (for tests and diagnostics) and body.
struct FrameStep {
    std::string_view name;
    std::function<void(AppState&, FrameHost&)> run;
};

// The steps in the order a frame runs them.
std::vector<FrameStep> frame_steps();

// One frame: every step of frame_steps() in order.
void run_frame(AppState& state, FrameHost& host);
// The same with another list (tests put spies in place of the steps).
void run_frame(AppState& state, FrameHost& host, const std::vector<FrameStep>& steps);

// --- frame bookkeeping ------------------------------------------------------
void note_dialog_handles(AppState& state, FrameHost& host);  // step 1
void first_frames(AppState& state, FrameHost& host);         // step 3
void update_title(AppState& state, FrameHost& host);         // step 4
void measure_frame_time(AppState& state);                    // step 6: fall_amount
void request_next_frame(AppState& state, FrameHost& host);   // step 24

// --- dialog results (step 2) ---------------------------------------------------
void take_dialog_results(AppState& state);

// --- decks (steps 7-10) ----------------------------------------------------------
void take_scan_results(AppState& state);
void take_deck_loads(AppState& state);
// Makes state.time_text, then follows the start and stop edges.
void follow_deck_edges(AppState& state);
// Every deck's segue frame (for the deck on air moved by the next item's
// Start Offset), start latency and meter. Uses state.fall_amount.
void update_decks(AppState& state);

// --- chaining (steps 11-12) ---------------------------------------------------------
void chain_playlist(AppState& state);
// The next item as chaining keeps it: `next_item`, or the item after it
// when it can no longer play (gone, failed, a note).
std::optional<size_t> checked_next_item(const AppState& state);
void link_ports(AppState& state);

// --- ports and Button Box (steps 13-14) ---------------------------------------------
void keep_port_lists(AppState& state);
void update_box_players(AppState& state);

// --- remote control (steps 5, 15, 16) -------------------------------------------------
// First frame only: listens on `remote_port` (0: the remote stays off) and
// keeps the link; remote threads ask for repaints through the host's handle.
void start_remote_server(AppState& state, FrameHost& host);
void apply_remote_commands(AppState& state);
void publish_remote_state(AppState& state);

// --- schedule (steps 17-18) -------------------------------------------------------------
// Step 17, the daily playlist, is app::daily_playlist_tick (app/daily_playlist.h).
void check_timed_events(AppState& state);

// --- outputs (step 19) ---------------------------------------------------------------------
void watch_outputs(AppState& state);
// One message of the watchdog or the port lists: a line on standard error
// with the local time "%Y-%m-%d %H:%M:%S" in front, and the status line.
void log_and_show(AppState& state, const std::string& message);

// --- recovery (steps 20-21, exit) -----------------------------------------------------------
void restart_resumed_decks(AppState& state);
void save_resume_state(AppState& state);
// The clean-exit hook: waits for a save under way, deletes "vyr_resume.json".
void handle_exit(AppState& state);

// --- recordings (before the keys) -----------------------------------------------------------------------
// Every frame, whatever pane is on screen: what the recording inputs
// delivered goes into their takes (the capture ring holds only 30 s, so a
// take must not wait for its view to be drawn), with errors and losses in
// the owners' status texts; a voice-track save that finished on its worker
// is installed.
void watch_recordings(AppState& state);

// --- keys (step 22) -----------------------------------------------------------------------------
void handle_keys(AppState& state, FrameHost& host);

}  // namespace vyr::frame
