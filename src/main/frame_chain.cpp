#include "main/frame_loop.h"

namespace vyr::frame {

void chain_playlist(AppState&) {}
void link_ports(AppState&) {}

}  // namespace vyr::frame
