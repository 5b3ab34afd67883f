// Opening playlist files without stopping the frame.
//
// Four things open a playlist file: the "playlist" dialog's answer, the
// playlist named on the command line, the daily playlist and the timed
// command LOAD_PLAYLIST. Each hands the file to read_playlist_later, which
// reads it on a worker (playlist/background_reads.h) and remembers what the
// file is for; the frame step take_playlist_reads installs each finished
// read in a later frame, doing what its opener did after a read until now:
//
//   Open   ... start it at the entry for the time of day, or show why not
//              in the playlist's error line
//   Daily  ... the daily status texts and the day it was loaded for
//   Timed  ... LOAD_PLAYLIST's own install, then the rest of its command
//              line, then the timed event's log and status line
//
// Meanwhile the programme plays on. A read that was asked for before a
// playlist that is already on air (the presenter opened another file while
// a slow share took its time) puts nothing on air when it finally arrives.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "player/timed_commands.h"
#include "playlist/background_reads.h"
#include "timed/timed_editor.h"

namespace vyr::app {

struct AppState;

// What a playlist file is being read for.
struct PlaylistPurpose {
    enum class Kind { Open, Daily, Timed };
    Kind kind = Kind::Open;
    // Daily: the day and its file name (without extension).
    std::chrono::year_month_day day{};
    std::string daily_name;
    // Timed: the command line on its way, and the start of its log line
    // ("Timed event {} {}at {}").
    player::TimedRun timed;
    std::string timed_label;
    // Timed: who hears the outcome besides the log (a run by hand).
    std::shared_ptr<timed::TimedRunReport> timed_report;
};

// A timed event that fell due while a LOAD_PLAYLIST waited for its file.
struct TimedBacklogEntry {
    std::string label;
    std::string command;
    std::shared_ptr<timed::TimedRunReport> report;
};

struct PlaylistLoads {
    explicit PlaylistLoads(playlist::BackgroundReads::ReadFn read = {}) : reads(std::move(read)) {}

    struct Waiting {
        std::uint64_t ticket = 0;
        PlaylistPurpose purpose;
    };
    playlist::BackgroundReads reads;
    std::vector<Waiting> waiting;        // in ticket order
    std::uint64_t on_air_ticket = 0;     // the newest read whose playlist was installed
    // Timed events that fell due while a LOAD_PLAYLIST waited for its file:
    // (log label, command line), run in order once it is in, so that each
    // event still acts on the state the one before it left.
    std::vector<TimedBacklogEntry> timed_backlog;
};

// User-interface thread. Starts reading `path` for `purpose`; never waits.
void read_playlist_later(AppState& state, const std::filesystem::path& path, PlaylistPurpose purpose);

// The frame step: installs every read that has finished. Never waits.
void take_playlist_reads(AppState& state);

// User-interface thread. Runs a due timed event's command line and reports
// "{label}: {answers}" on standard error and the status line; a
// LOAD_PLAYLIST in it (or an earlier event's, still waiting) defers the
// rest until the file is in. `report`, when given, is filled once the
// whole line has run.
void run_timed_event(AppState& state, std::string label, const std::string& command,
                     std::shared_ptr<timed::TimedRunReport> report = {});

// User-interface thread. A playlist put on air without a file read (the
// "files" dialog's "Selected files"): every read begun before it is now an
// earlier choice and puts nothing on air when it arrives.
void note_playlist_installed(AppState& state);

// Whether a daily playlist read is still under way.
bool daily_read_waiting(const AppState& state);

}  // namespace vyr::app
