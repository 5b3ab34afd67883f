// PLACEHOLDER, replaced whole by the migration page.
#include "views/config/config_pages.h"
#include "views/config/config_state.h"

namespace vyr::views {

void draw_migration_page(ConfigState&, app::AppState&, std::optional<ConfigAction>&) {}
void carry_out_migration_action(ConfigState&, app::AppState&, const ConfigAction&) {}
void close_migration(ConfigState&) {}

}  // namespace vyr::views
