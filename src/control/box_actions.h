// What a press on a cell of the Button Box grid does. The grid, the remote
// and the keyboard (Enter in a folder search) all press cells by number
// through press_box_cell, so they agree on what a cell means.
//
// A Box cell opens its sub box, "▲ Up" goes back (or closes a folder view),
// "◀ Last" and "Next ▶" turn a folder's pages, a Folder cell lists its
// folder. An audio cell either plays at once on one of the box decks 7-14
// (its button plays instantly: a second press fades it) or is held as the
// selection for a click on a port or a playlist row.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "control/box_cells.h"
#include "control/box_state.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::control {

// The box deck (7-14) that holds or is loading the sound of `path`
// (unmapped; the mapping is applied here), or none.
std::optional<size_t> box_deck_for_path(const app::AppState& state, std::string_view path);

// The deck a new box sound goes to: the first of 7-14 that neither loads
// nor plays; with all eight busy, the one started longest ago (one that
// never started counts as oldest; equal stamps go to the lower deck).
size_t choose_box_deck(const app::AppState& state);

// Presses cell `cell` of the page on show. A cell number beyond the page,
// or one that shows nothing, does nothing. User-interface thread.
void press_box_cell(app::AppState& state, size_t cell);

}  // namespace vyr::control
