// What a playlist menu choice does, whether the menu was opened on the
// pane or on a row. The view calls it once per frame after the rows and
// their actions. Two choices start a file dialog on a thread of its own
// (only one dialog is open at a time; a choice made meanwhile is dropped);
// the frame loop takes the answer in a later frame. User-interface thread.
#pragma once

#include <optional>

#include "app/app_state.h"
#include "views/playlist/playlist_state.h"

namespace vyr::views {

//   OpenPlaylist     the playlist dialog ("playlist"), in the playlist folder
//   FilesAsPlaylist  the audio dialog for several files ("files")
//   SavePlaylist     saves the open playlist; a failure's text goes to
//                    playlist_error, a success clears it
//   ClearPlaylist    playlist decks 4-6 reset, the playlist, next item,
//                    timed start and detail window gone
//   ToggleLoop       the open playlist's loop flag inverted
//   ToggleFollow     follow_on_air inverted
//   ShowCurrent      follow on and the pause dropped: the list jumps back
void playlist_action(app::AppState& state, std::optional<PlaylistMenuChoice> choice);

}  // namespace vyr::views
