#include "main/frame_loop.h"

namespace vyr::frame {

void take_dialog_results(AppState&) {}

}  // namespace vyr::frame
