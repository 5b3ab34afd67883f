// The remote control's places in the frame. The remote server, its command
// dispatch and its state publishing are a module of their own; until it is
// built, a frame passes these steps without doing anything, so the order of
// the other steps is already the final one.
#include "main/frame_loop.h"

namespace vyr::frame {

void start_remote_server(AppState&) {}
void apply_remote_commands(AppState&) {}
void publish_remote_state(AppState&) {}

}  // namespace vyr::frame
