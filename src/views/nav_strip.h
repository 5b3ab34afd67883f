// The nav strip at the bottom of the main window and the two content panes
// it steers: a press on a view's cell puts that view into the left or the
// right pane (by the half pressed; the panes swap when the other one
// already shows it), and the mode cell steps the playout mode.
//
//   decisions ..... nav_side, press_view, step_mode, mode_tone
//   drawing ....... content_pane, draw_nav_strip
#pragma once

#include <optional>
#include <string_view>

#include "app/app_state.h"
#include "views/main_layout.h"
#include "views/paint.h"

namespace vyr::views {

enum class NavSide { Left, Right };

// The half of a cell a press at pointer x chose: left of the middle is
// the left pane; the middle itself and beyond, the right.
NavSide nav_side(const Rect& cell, float pointer_x);

struct Panes {
    app::PaneKind left = app::PaneKind::Playlist;
    app::PaneKind right = app::PaneKind::ButtonBox;
    bool operator==(const Panes&) const = default;
};
// The panes after a press of `kind` on `side`.
Panes press_view(Panes panes, NavSide side, app::PaneKind kind);

// Auto → Manual → Live Assist → Auto.
player::PlayoutMode step_mode(player::PlayoutMode mode);
// Auto green, Live Assist blue, Manual red.
Tone mode_tone(player::PlayoutMode mode);

// "Playlist", "Button Box", "Database", "Production".
std::string_view pane_label(app::PaneKind kind);

// Draws `kind`'s view into the pane; `id` ("left" or "right") keeps the
// two panes' toolkit memory apart.
void content_pane(app::AppState& state, app::PaneKind kind, Rect pane, float scale, const char* id);

// Draws the five cells and applies at most one pane change and one mode
// step. Presses count only while the window's area is enabled.
void draw_nav_strip(app::AppState& state, const MainLayout& layout);

}  // namespace vyr::views
