// The views that fill the main window's regions and the windows over it.
// The main window lays out the rectangles and calls these; each view lives
// in its own folder and draws only inside what it is given.
#pragma once

#include <imgui.h>

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// A region of the window in window coordinates (pixels).
struct Rect {
    ImVec2 min;
    ImVec2 max;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
};

// The info panel band (views/info).
void draw_info_panel(app::AppState& state, Rect band, float scale);
// The clock bar, drawn only while the `clock_bar` setting is on (views/info).
void draw_clock_bar(app::AppState& state, Rect bar, float scale);

// Content panes; `id` is "left" or "right" and keeps each pane's own
// toolkit memory apart.
void draw_playlist_view(app::AppState& state, Rect pane, float scale, const char* id);   // views/playlist
void draw_button_box_view(app::AppState& state, Rect pane, float scale, const char* id); // views/buttonbox
void draw_database_view(app::AppState& state, Rect pane, float scale, const char* id);   // views/buttonbox
void draw_production_view(app::AppState& state, Rect pane, float scale, const char* id); // views/production
// The voice-track view, drawn by the production pane in its content area
// while the VOICE tab is on (views/voicetrack).
void show_voicetrack_view(app::AppState& state, Rect area, float scale);

// Over the main window: the button set-up window, the "box_import" dialog
// result and the import confirmation (views/buttonbox).
void draw_button_box_windows(app::AppState& state);

// The configuration window, the main window's last step (views/config).
// In every frame it draws the working copy it sets the copy's `on_screen`;
// the keys give way to the window only then.
void show_config_window(app::AppState& state);

}  // namespace vyr::views
