#include "main/frame_loop.h"

namespace vyr::frame {

void watch_outputs(AppState&) {}

}  // namespace vyr::frame
