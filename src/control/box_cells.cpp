/*
 * Derives the cells and the header trail from the view's position in the application state, which
 * it only reads. An open folder view takes precedence: its page comes from `matches`, whose values
 * index `entries`. Otherwise the walk down `box_path` picks a box and its buttons become cells.
 * Both routes give the same cell type, so a caller need not know which one is open.
 */
#include "control/box_cells.h"

#include <algorithm>

#include <fmt/format.h>

#include "app/app_state.h"
#include "paths/unicode_text.h"

namespace vyr::control {

using buttonbox::Button;
using buttonbox::ButtonBox;
using buttonbox::ButtonKind;

buttonbox::ButtonLook navigation_look() {
    buttonbox::ButtonLook look;
    look.colour1 = {70, 70, 80, 255};
    look.colour2 = {30, 30, 36, 255};
    return look;
}

// The reference points into the tree under `state.top_box`, so it holds only while the buttons
// along the path stay in place.
const ButtonBox& open_box(const app::AppState& state) {
    const ButtonBox* box = &state.top_box;
    for (size_t index : state.box_path) {
        if (index >= box->buttons.size() || box->buttons[index].kind != ButtonKind::Box) break;
        box = &box->buttons[index].children;
    }
    return *box;
}

size_t folder_page_count(const FolderView& view) {
    // Rounds up: 46 matches give 91 / 46 = 1 page, 47 give 92 / 46 = 2. No matches give 45 / 46 =
    // 0, raised to 1.
    return std::max<size_t>(1, (view.matches.size() + kFolderFilesPerPage - 1) / kFolderFilesPerPage);
}

namespace {

BoxCell navigation_cell(const char* caption, BoxCellKind kind) {
    BoxCell cell;
    cell.caption = caption;
    cell.kind = kind;
    cell.look = navigation_look();
    return cell;
}

BoxCell button_cell(const Button& b) {
    BoxCell cell;
    // Set before the early return, so an empty slot still counts as a button.
    cell.is_button = true;
    if (b.kind == ButtonKind::Empty) return cell;  // the default look, whatever the button stores
    cell.caption = buttonbox::cell_label(b);
    cell.look = buttonbox::look_of(b);
    cell.instant = b.instant;
    switch (b.kind) {
        case ButtonKind::Audio:
            cell.kind = BoxCellKind::Audio;
            cell.path = b.path;
            break;
        case ButtonKind::Box: cell.kind = BoxCellKind::Box; break;
        case ButtonKind::Folder: cell.kind = BoxCellKind::Folder; break;
        case ButtonKind::Empty: break;
    }
    return cell;
}

// Always 48 cells: navigation in 0, files in 1 to 46, "Next ▶" or nothing in 47.
std::vector<BoxCell> folder_cells(const FolderView& view) {
    std::vector<BoxCell> cells(kBoxPageCells);
    cells[0] = view.page == 0 ? navigation_cell("▲ Up", BoxCellKind::Up) : navigation_cell("◀ Last", BoxCellKind::Prev);
    for (size_t i = 0; i < kFolderFilesPerPage; ++i) {
        // Page 1 starts at match 1 * 46 + 0 = 46, the 47th.
        const size_t match = view.page * kFolderFilesPerPage + i;
        if (match >= view.matches.size() || view.matches[match] >= view.entries.size()) break;
        BoxCell& cell = cells[1 + i];
        cell.path = view.entries[view.matches[match]].string();
        // Only the caption takes the lossy conversion; `path` keeps the listing's own text.
        cell.caption = buttonbox::file_stem_text(paths::utf8_lossy(cell.path));
        cell.kind = BoxCellKind::Audio;
        cell.look = view.look;
        cell.instant = view.instant;
    }
    // With 47 matches page 0 gets this cell and page 1 does not.
    if (view.page + 1 < folder_page_count(view)) cells[kBoxPageCells - 1] = navigation_cell("Next ▶", BoxCellKind::Next);
    return cells;
}

}  // namespace

std::vector<BoxCell> box_page_cells(const app::AppState& state) {
    if (state.folder_view) return folder_cells(*state.folder_view);
    const ButtonBox& box = open_box(state);
    const size_t count = std::min(box.buttons.size(), kBoxPageCells);
    std::vector<BoxCell> cells;
    cells.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // "▲ Up" replaces button 0 rather than shifting the rest, so cell i still matches button
        // i.
        if (i == 0 && !state.box_path.empty())
            cells.push_back(navigation_cell("▲ Up", BoxCellKind::Up));
        else
            cells.push_back(button_cell(box.buttons[i]));
    }
    return cells;
}

std::string box_trail(const app::AppState& state, bool show_search) {
    std::string trail = "Buttons";
    const char* const sep = "  ›  ";
    const ButtonBox* box = &state.top_box;
    for (size_t index : state.box_path) {
        if (index >= box->buttons.size()) break;
        const Button& b = box->buttons[index];
        trail += sep + buttonbox::cell_label(b);
        if (b.kind == ButtonKind::Box) box = &b.children;
    }
    if (const FolderView* view = state.folder_view ? &*state.folder_view : nullptr) {
        // Until the listing is in there is no page or match count to show.
        if (view->listing) {
            trail += fmt::format("{}{} (reading the folder…)", sep, view->label);
        } else {
            trail += fmt::format("{}{} ({}/{})", sep, view->label, view->page + 1, folder_page_count(*view));
            if (show_search && !view->search.empty())
                trail += fmt::format("{}Search: {}▏  ({} found)", sep, view->search, view->matches.size());
        }
    }
    return trail;
}

}  // namespace vyr::control
