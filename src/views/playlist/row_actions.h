// Carrying out what the playlist rows asked for. The view collects the
// frame's RowAction records while it draws the rows and applies them here,
// in push order, after the last row; the remote and tests call the same
// functions. Each action about a row that is not in the open playlist (or
// with no playlist open) does nothing. User-interface thread.
#pragma once

#include <vector>

#include "app/app_state.h"
#include "views/playlist/playlist_state.h"

namespace vyr::views {

// One action:
//   InsertSelection  the held selection goes in before the row
//   MoveRow          the item moves to `to`, every kept row follows it; an
//                    item dropped right below the one on air becomes next
//                    (unless it is a Note or Failed)
//   DeleteRow        refused while the on-air deck, or any playing playlist
//                    deck, holds the row; a removed next item is replaced by
//                    the first coming row from the same place on
//   MakeNext         the first row from here that is neither a Note nor
//                    Failed becomes next
//   FadeOnAir        the playing deck of the row fades out over `fade_ms`
//   ToggleDone       done mark toggled
//   DoneAbove        rows above done, this one and below back to waiting,
//                    then the first coming row from here (not on air) next
//   StartAt          the playlist starts at the row
//   ToggleStop/Fad   the item's flag inverted
//   OpenDetail       the track detail window opens on the row
//   VoiceTrackAfter  the voice-track view anchors on the row and the
//                    production pane shows it
void apply_row_action(app::AppState& state, const RowAction& action);
void apply_row_actions(app::AppState& state, const std::vector<RowAction>& actions);

}  // namespace vyr::views
