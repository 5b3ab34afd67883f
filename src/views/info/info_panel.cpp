#include "views/view_hooks.h"

#include "app/app_state.h"

namespace vyr::views {

void draw_info_panel(app::AppState&, Rect, float) {}
void draw_clock_bar(app::AppState&, Rect, float) {}

}  // namespace vyr::views
