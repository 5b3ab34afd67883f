// The Paths page's decisions and the folder picker's frame with an explicit
// clock, for tests; the driver calls what config_pages.h declares.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace vyr::views {

struct ConfigState;

// Whether the empty field of path row `index` shows "(not used yet)": every
// folder but the six the program reads today (playlist, audio,
// voicetracks, buttonbox, record, prod).
bool path_row_shows_hint(std::size_t index);

// Writes a chosen folder into the field a picker was opened for: 0-17 the
// working path of that key, LOOK_IN_TARGET the migration page's "Look in",
// SET_FOLDER_TARGET + k found set k's folder when that set exists; any
// other target takes nothing.
void write_picker_choice(ConfigState& state, unsigned target, std::string text);

// run_folder_picker with the time of the frame (a check asked longer ago
// than the checker's limit counts as no folder).
void run_folder_picker(ConfigState& state, bool escape, std::chrono::steady_clock::time_point now);

}  // namespace vyr::views
