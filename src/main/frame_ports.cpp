#include "main/frame_loop.h"

namespace vyr::frame {

void keep_port_lists(AppState&) {}
void update_box_players(AppState&) {}

}  // namespace vyr::frame
