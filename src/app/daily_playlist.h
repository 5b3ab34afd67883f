// The daily playlist: on the first frame of a new day the program looks in
// the playlist folder for the file named by today's date and reads it on a
// worker (app/playlist_loads.h installs it in a later frame).
//
// A rule over the state alone, so that both the frame loop and the
// configuration window's "load today's playlist now" run the same check.
#pragma once

#include "app/app_state.h"

namespace vyr::app {

// Once a frame with `force` false: nothing unless `daily` is on and the day
// has changed; a track of an earlier day's programme plays to its end
// first, and a miss is looked for again 30 s later. `force` skips every
// wait (the configuration window's "load today's playlist now").
void daily_playlist_tick(AppState& state, bool force);

}  // namespace vyr::app
