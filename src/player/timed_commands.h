// Timed commands: the small command line a timed event carries ("AUTO_ON",
// "AUTO_OFF", "PLAY_DECK/2", "LOAD_PLAYLIST/path", separated by ";"),
// carried out at once on the running program. The answer is one line that
// says what really happened; it goes into the log and the configuration
// window's status line. They act on decks, so they live with the player.
#pragma once

#include <string>
#include <string_view>

#include "player/playlist_player.h"

namespace vyr::player {

// User-interface thread. Runs every command of `line` left to right and
// joins their answers with ", " ("nothing to do" for a line without any).
// Never fails: every problem is part of the answer.
std::string run_timed_command(PlayerContext& ctx, std::string_view line);

}  // namespace vyr::player
