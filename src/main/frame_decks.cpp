#include "main/frame_loop.h"

namespace vyr::frame {

void take_scan_results(AppState&) {}
void take_deck_loads(AppState&) {}
void follow_deck_edges(AppState&) {}
void update_decks(AppState&) {}

}  // namespace vyr::frame
