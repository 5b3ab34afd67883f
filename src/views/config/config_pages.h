// What the configuration window's frame calls of the pages and parts that
// live in their own files: the Paths page and the folder picker, the Timed
// Events page with its requests, and the migration page with its actions.
#pragma once

#include <optional>
#include <string>

#include "views/config/config_requests.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

struct ConfigState;

// --- Paths page and folder picker ---------------------------------------------

// The "Paths" and "Path mapping" sections, each in its own section frame.
// A row's " … " button opens the picker in `state.picker` itself.
void draw_paths_page(ConfigState& state);

// Opens a folder picker for `target`, replacing any that is open.
void open_picker(ConfigState& state, unsigned target, const std::string& label, const std::string& start);

// The picker's steps of one frame, run by the driver after the window when
// a picker is open: drain the threads' answers, check the typed path, draw
// the picker box, and on a choice write the target's field and close it.
// `escape` is whether Esc was pressed this frame (it cancels the picker).
void run_folder_picker(ConfigState& state, bool escape);

// --- Timed Events page --------------------------------------------------------

// The "Timed events" section and the untitled frame with the day chart and
// the table; a button's wish goes into `request`.
void draw_timed_events_page(ConfigState& state, app::AppState& app, std::optional<TimedRequest>& request);

// Carries out the frame's request, then takes the "timed_import" and
// "timed_pl" dialog results (every frame, whatever the request).
void carry_out_timed_request(ConfigState& state, app::AppState& app, const std::optional<TimedRequest>& request);

// --- VYR3 Migration page -------------------------------------------------------

// Takes in a finished search, then draws the page's sections; a button's
// wish goes into `action`.
void draw_migration_page(ConfigState& state, app::AppState& app, std::optional<ConfigAction>& action);

// StartSearch, BringIn and CopyTicked (OpenPicker is the driver's own).
void carry_out_migration_action(ConfigState& state, app::AppState& app, const ConfigAction& action);

// Each frame, whatever page shows: a finished Bring in placed on the live
// Button Box.
void take_bring_in(ConfigState& state, app::AppState& app);

// Called when the window closes: stops a running search.
void close_migration(ConfigState& state);

}  // namespace vyr::views
