// PLACEHOLDER, replaced whole by the Timed Events page.
#include "views/config/config_pages.h"
#include "views/config/config_state.h"

namespace vyr::views {

void draw_timed_events_page(ConfigState&, app::AppState&, std::optional<TimedRequest>&) {}
void carry_out_timed_request(ConfigState&, app::AppState&, const std::optional<TimedRequest>&) {}

}  // namespace vyr::views
