#include "views/view_hooks.h"

#include "app/app_state.h"

namespace vyr::views {

void draw_button_box_view(app::AppState&, Rect, float, const char*) {}
void draw_database_view(app::AppState&, Rect, float, const char*) {}
void draw_button_box_windows(app::AppState&) {}

}  // namespace vyr::views
