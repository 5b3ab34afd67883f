// The main window, drawn once per frame at the end of the frame loop.
//
// For now a plain summary that fills the window: the status line (or the
// playlist's error), the playlist's name, the four ports and the three
// playlist decks with their files and play state, the next item and the
// playout mode, and the first rows of the playlist. It reads the state and
// changes nothing, so it can stand until the real panes replace it.
#pragma once

#include <string>

#include "app/app_state.h"

namespace vyr::views {

// "playing 1:23 / 3:45", "stopped 0:00 / 3:45", "loading <file>", "error:
// <text>", "empty": one deck's state for the summary.
std::string deck_summary(const engine::Deck& deck);

void draw_main_window(app::AppState& state);

}  // namespace vyr::views
