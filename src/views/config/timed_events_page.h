// The Timed Events page's requests as plain functions: the command-line
// rewriting of a chosen playlist, the dialog keys of one window, and the
// intake of the two dialog results, so tests reach them without a GUI.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timed/timed_editor.h"
#include "timed/timed_file.h"
#include "util/result.h"

namespace vyr::dialogs {
class PendingDialogs;
}

namespace vyr::views {

struct ConfigState;

// The pieces of a command line without its LOAD_PLAYLIST ones: split at
// ";", trimmed, blanks skipped, and every piece whose first 13 characters
// read LOAD_PLAYLIST in any letter case left out.
std::vector<std::string> drop_load_playlist_commands(std::string_view line);

// "LOAD_PLAYLIST/{path}" followed by the old line's other pieces, joined
// by ";". None when the path holds a ";", which would cut it into
// commands of its own when the line runs.
std::optional<std::string> command_with_playlist(const std::filesystem::path& playlist, std::string_view old_line);

// The keys under which the dialogs of one opening of the window answer.
std::string timed_import_key(std::uint64_t window_id);
std::string timed_playlist_key(std::uint64_t window_id);

// Gives a window's editor its number on its first frame and drops what
// earlier, closed windows' dialogs left behind in `table`.
void claim_window_id(timed::TimedEditor& editor, dialogs::PendingDialogs& table);

// What reads a chosen "Timed_Events.Cfg"; timed::read_timed_events_cfg
// unless a test puts in its own.
using TimedImportReader =
    std::function<Result<std::vector<timed::TimedEvent>>(const std::filesystem::path&)>;

// The "timed_import" and "timed_pl" results of this window, if any came.
// A chosen import file is read on a worker; the events are taken into the
// editor by the frame in which the read has finished. Never waits.
void take_timed_dialog_results(ConfigState& state, dialogs::PendingDialogs& table,
                               const TimedImportReader& reader = [](const std::filesystem::path& p) {
                                   return timed::read_timed_events_cfg(p);
                               });

}  // namespace vyr::views
