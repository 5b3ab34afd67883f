// Timed commands: the small command line a timed event carries ("AUTO_ON",
// "AUTO_OFF", "PLAY_DECK/2", "LOAD_PLAYLIST/path", separated by ";"),
// carried out at once on the running program. The answer is one line that
// says what really happened; it goes into the log and the configuration
// window's status line. They act on decks, so they live with the player.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/playlist_player.h"
#include "playlist/playlist.h"
#include "util/result.h"

namespace vyr::player {

// A command line on its way. LOAD_PLAYLIST needs its file read, which the
// frame has done on a worker, so a line runs up to that command, waits for
// the file (the frames go on), and carries on with the rest once the
// playlist is installed: every command still acts on the state the one
// before it left.
struct TimedRun {
    std::vector<std::string> answers;      // what the commands run so far did
    std::optional<std::string> load_path;  // a LOAD_PLAYLIST waiting for this (mapped) file
    std::string rest;                      // the commands after it, not run yet
    // A command failed: unknown, a port that does not exist, or a playlist
    // that could not be loaded. The answers say which.
    bool failed = false;

    // The answers joined with ", "; "nothing to do" for a line without any.
    std::string text() const;
};

// User-interface thread. Runs the commands of `line` left to right, up to
// and including the path mapping of the first LOAD_PLAYLIST; the caller
// reads that file and hands it to finish_timed_load.
TimedRun start_timed_command(PlayerContext& ctx, std::string_view line);

// User-interface thread. Installs the waiting LOAD_PLAYLIST's file (or
// answers "couldn't load {}: {}"), then runs the rest of the line, up to
// the next LOAD_PLAYLIST.
TimedRun finish_timed_load(PlayerContext& ctx, TimedRun run, Result<playlist::Playlist> loaded);

// The whole line at once, each LOAD_PLAYLIST file read on the calling
// thread: for callers that may wait on a file (tests, tools), never the
// frame. Never fails: every problem is part of the answer.
std::string run_timed_command(PlayerContext& ctx, std::string_view line);

}  // namespace vyr::player
