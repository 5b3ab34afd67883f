// PLACEHOLDER, replaced whole by the Paths page and the folder picker.
#include "views/config/config_pages.h"
#include "views/config/config_state.h"

namespace vyr::views {

void draw_paths_page(ConfigState&) {}
void open_picker(ConfigState&, unsigned, const std::string&, const std::string&) {}
void run_folder_picker(ConfigState&, bool) {}

}  // namespace vyr::views
