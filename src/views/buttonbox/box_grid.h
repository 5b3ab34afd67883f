// The Button Box pane: header with the trail and a status text, the search
// bar of an open folder, and 8 x 6 tiles showing what plays, loads or is
// selected. The drawing is in box_grid.cpp; every decision it makes is one
// of these plain functions.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include <imgui.h>

#include "control/box_cells.h"
#include "views/production/view_helpers.h"
#include "views/view_hooks.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// What a tile shows of its sound.
struct CellPlayState {
    bool playing = false;
    bool fading = false;
    bool loading = false;
    bool selected = false;
    double total = 0;   // seconds of the playing sound
    double played = 0;  // seconds played
};
CellPlayState cell_play_state(const app::AppState& state, const control::BoxCell& cell);

// The header's right end: the selection prompt, else the Button Box
// message, else the Button Box output's name; none when none applies.
struct HeaderStatus {
    std::string text;
    ImU32 colour = 0;
};
std::optional<HeaderStatus> box_header_status(const app::AppState& state);

// The width the header's status text may take, right of a trail
// `trail_width` wide in a header of `inner_width` (both ends' margins off):
// what the trail leaves after a 12s gap, but never less than half the
// header, so a deep trail does not squeeze a message to nothing. A status
// wider than this keeps its beginning and ends in "…"; the trail gives
// way to it.
float box_status_room(float inner_width, float trail_width, float s);

// The time left, whole seconds rounded up, as "m:ss".
std::string time_left_text(double total, double played);


// Tile `i` of the grid in `area`: 8 columns, 6 rows, 4s apart.
Rect tile_rect(Rect area, float scale, size_t i);

// The search bar's opening amount one frame later: towards 1 while `open`,
// towards 0 otherwise, over 0.18 s.
float step_search_bar(float amount, bool open, float dt);

// A right-click on cell `index` of the open box: opens the set-up window on
// that button, replacing one that was open. Nothing in a folder view, on
// the "▲ Up" cell or when the button cannot be found.
void open_button_setup(app::AppState& state, size_t index);

}  // namespace vyr::views
