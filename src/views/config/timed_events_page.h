// The Timed Events page's requests as plain functions: the command-line
// rewriting of a chosen playlist, the dialog keys of one window, and the
// intake of the two dialog results, so tests reach them without a GUI.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "timed/timed_editor.h"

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

// The "timed_import" and "timed_pl" results of this window, if any came.
void take_timed_dialog_results(ConfigState& state, dialogs::PendingDialogs& table);

}  // namespace vyr::views
