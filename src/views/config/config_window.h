// The configuration window's frame and driver: the pure pieces a test
// calls without a GUI. The driver itself, show_config_window, is declared
// with the other views in views/view_hooks.h.
#pragma once

#include <chrono>
#include <string>

#include <imgui.h>

#include "views/config/config_requests.h"

namespace vyr::views {

// The body's minimum size on a screen of `screen` points (both corners
// rounded to 1/32 point): the smaller of the screen width and 940 (1400 on
// the Timed Events page) less 20, by the smaller of the screen height and
// 600 less 20.
ImVec2 config_body_min_size(ImVec2 screen, ConfigTab tab);

// The footer's "Cfg last loaded" time, local, "%d/%m/%Y %H:%M:%S".
std::string last_loaded_text(std::chrono::system_clock::time_point when);

// Whether the window's status (`status_width` wide) goes in the footer
// row, whose texts between the time and the buttons have `room`: when it
// takes at most half of it, the settings path keeping the rest. Else it
// goes whole on a line of its own above the row, wrapped to the page.
bool footer_status_in_row(float status_width, float room);

// A Save closes the window when it succeeded and its status does not ask
// for a restart.
bool window_closes_after_save(bool saved, const std::string& status);

}  // namespace vyr::views
