#include "main/frame_loop.h"

namespace vyr::frame {

void restart_resumed_decks(AppState&) {}
void save_resume_state(AppState&) {}
void handle_exit(AppState&) {}

}  // namespace vyr::frame
