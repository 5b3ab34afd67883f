// Save of the configuration window: the settings file, the timed events
// when they changed or moved, the path mapping, the buttons when their
// folder changed; then what the running program can take at once, the
// restart check and the status line.
//
// The files of one Save are replaced together: every new file is written
// to its temporary name first, and only when all of them were written are
// they renamed over the old ones. A full disk or a missing folder thus
// leaves the old files, and the running program, exactly as they were.
#pragma once

#include <optional>
#include <string>

#include "schedule/settings.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

struct ConfigState;

inline constexpr const char* kSavedText = "Saved.";
inline constexpr const char* kSavedRestartText = "Saved. Audio / network port changes take effect when VYR restarts.";

// Whether the running program keeps `live`'s choice of something it opened
// at start-up (buffer, rate, remote port, renderer, outputs, V-sync) that
// `next` changes. Full screen is not among them: Save applies it at once.
bool restart_needed(const schedule::Settings& live, const schedule::Settings& next);

// The first one-line value of `settings` that holds a line break (which
// would split it into another key of the file), as the text Save shows;
// none when there is none.
std::optional<std::string> line_break_problem(const schedule::Settings& settings);

// Saves `config` into the files and the running program of `app`. True when
// every file that was due was written; `config.status` says what happened
// either way (`status_error` on failure). On failure nothing of the running
// program changes.
bool save_configuration(app::AppState& app, ConfigState& config);

}  // namespace vyr::views
