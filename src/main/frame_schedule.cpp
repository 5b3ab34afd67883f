#include "main/frame_loop.h"

namespace vyr::frame {

void daily_playlist_tick(AppState&, bool) {}
void check_timed_events(AppState&) {}

}  // namespace vyr::frame
