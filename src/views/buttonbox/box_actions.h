// What a press on a cell of the Button Box grid does. The grid, the remote
// and the keyboard (Enter in a folder search) all press cells by number
// through press_box_cell, so they agree on what a cell means.
//
// An open folder view pages its matching files, 46 to a page: cell 0 is
// "▲ Up" on the first page (closes the view) and "◀ Last" on later ones,
// cells 1-46 are the page's files, cell 47 is "Next ▶" while a later page
// exists. A file plays on one of the box decks 7-14.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "app/app_state.h"
#include "views/buttonbox/box_state.h"

namespace vyr::views {

inline constexpr size_t kFolderFilesPerPage = 46;
inline constexpr size_t kBoxPageCells = 48;

// Pages of a folder view: at least one, 46 matches to a page.
size_t folder_page_count(const FolderView& view);

// The box deck (7-14) that holds or is loading the sound of `path`
// (unmapped; the mapping is applied here), or none.
std::optional<size_t> box_deck_for_path(const app::AppState& state, std::string_view path);

// Presses cell `cell` of the page on show. A cell number beyond the page,
// or one that shows nothing, does nothing. So far only an open folder
// view's cells act; without one a press does nothing. User-interface
// thread.
void press_box_cell(app::AppState& state, size_t cell);

}  // namespace vyr::views
