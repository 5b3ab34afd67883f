// The cells of the Button Box page on show and the header's trail: the
// open box (the top box, or the sub box `box_path` leads to) as up to 48
// cells, or an open folder view's page of files. Plain functions of the
// application state; the grid, the upkeep and the remote all read them.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "buttonbox/button_box.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::control {

inline constexpr size_t kFolderFilesPerPage = 46;
inline constexpr size_t kBoxPageCells = 48;

struct FolderView;

enum class BoxCellKind { Empty, Audio, Box, Folder, Up, Prev, Next };

struct BoxCell {
    std::string caption;
    BoxCellKind kind = BoxCellKind::Empty;
    std::string path;  // Audio: the file as the button or the listing holds it (not mapped)
    buttonbox::ButtonLook look;
    bool instant = false;
    bool is_button = false;  // stands for a button of the open box (right-click sets it up)
    friend bool operator==(const BoxCell&, const BoxCell&) = default;
};

// Up, "◀ Last" and "Next ▶".
buttonbox::ButtonLook navigation_look();

// The box `box_path` leads to, stopping at the first step that is out of
// range or not a sub box.
const buttonbox::ButtonBox& open_box(const app::AppState& state);

// The cells of the page on show, in grid order.
std::vector<BoxCell> box_page_cells(const app::AppState& state);

// Pages of a folder view: at least one, 46 matches to a page.
size_t folder_page_count(const FolderView& view);

// "Buttons", the open sub boxes' labels and the folder part, joined by
// "  ›  "; with `show_search`, the search of an open folder too.
std::string box_trail(const app::AppState& state, bool show_search);

}  // namespace vyr::control
