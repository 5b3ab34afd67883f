// The info panel band under the ports strip and the clock bar above the
// nav strip: their state from frame to frame, the geometry and sizes they
// decide as plain functions, and the two draw functions (declared in
// views/view_hooks.h).
//
//   InfoPanelState ..... views/info/info_panel_state.h
//   geometry ........... info_panel_boxes
//   sizes .............. value_text_size, clock_text_size, intro_fraction,
//                        title_fit_factor
//   clock bar .......... clock_bar_step (the weather duties)
//
// User-interface thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "views/info/clock_texts.h"
#include "views/info/info_panel_state.h"
#include "views/view_hooks.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// --- geometry --------------------------------------------------------------------

struct InfoPanelBoxes {
    Rect inner;
    Rect on_air;
    std::array<Rect, 4> values;  // Total, Up, the third value, End Time
    Rect clock;
    Rect title;
};
InfoPanelBoxes info_panel_boxes(Rect band, float scale);

// --- sizes ---------------------------------------------------------------------------

// A value box's text size: the smaller of 0.62 of the box's height and
// 0.92 of its width over (characters × 0.56), counting at least four
// characters; never below 4.
float value_text_size(Rect box, std::string_view text);

// The clock's size: the smaller of half the inner height and the box's
// width over (bytes × 0.56).
float clock_text_size(Rect box, float inner_height, std::string_view text);

// The share of the sound that its intro covers (0..1): the playlist item's
// intro when its cue data has one, else the deck's cue's; none without.
std::optional<float> intro_fraction(const std::optional<double>& item_intro,
                                    const std::optional<double>& deck_intro, double seconds);

// The title lines' size factor: 1.0, lowered in steps of 0.05 while the
// lines need more than `height` and the factor is above 0.6. `line_height`
// gives a line's wrapped height at a factor (line 0 in the bold face).
float title_fit_factor(size_t lines, float height, float scale,
                       const std::function<float(size_t line, float factor)>& line_height);

// --- clock bar ---------------------------------------------------------------------------

// The clock bar's duties towards the weather, each frame it is shown: the
// shared record follows the `weather_place` setting, and the weather thread
// is due once, on the first frame with a place that is not blank. Returns
// true when the thread is to be started now (and marks it started).
bool clock_bar_weather_step(weather::WeatherState& record, const std::string& place_setting, bool& started);

}  // namespace vyr::views
