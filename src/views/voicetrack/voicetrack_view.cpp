#include "views/view_hooks.h"

#include "app/app_state.h"

namespace vyr::views {

void show_voicetrack_view(app::AppState&, Rect, float) {}

}  // namespace vyr::views
