#include "main/frame_loop.h"

namespace vyr::frame {

void handle_keys(AppState&, FrameHost&) {}

}  // namespace vyr::frame
