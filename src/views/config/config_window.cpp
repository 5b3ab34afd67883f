#include "views/view_hooks.h"

#include "app/app_state.h"

namespace vyr::views {

void show_config_window(app::AppState&) {}

}  // namespace vyr::views
