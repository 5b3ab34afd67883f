// The main window, drawn once per frame as the frame loop's last step: one
// full-size area, black, divided into the ports strip, the info panel, the
// two content panes, the optional clock bar and the nav strip, all sized
// from one scale taken from the window's height (views/main_layout.h).
// Then the windows that float over it (track detail, the Button Box's
// set-up and import windows) and, last, the configuration window.
//
// While the configuration window is open or a Button Box import waits for
// its confirmation, the area is inert: still drawn every frame, dimmed,
// but nothing in it reacts to the pointer.
#pragma once

#include "app/app_state.h"

namespace vyr::views {

// Whether the main window's area takes input this frame.
bool main_window_disabled(const app::AppState& state);

void draw_main_window(app::AppState& state);

}  // namespace vyr::views
