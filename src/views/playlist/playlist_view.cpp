#include "views/view_hooks.h"

#include "app/app_state.h"

namespace vyr::views {

void draw_playlist_view(app::AppState&, Rect, float, const char*) {}

}  // namespace vyr::views
