// The track detail window of a playlist row: everything known about the
// entry (file, category, times, cue points, its state in the playout, when
// it started and stopped), its Fad and Stop flags, which can be changed
// here, and every line of its companion file.
//
//   texts ........ item_state_text, detail_rows, companion_value_text
//   contents ..... draw_track_detail and its pieces
//   the window ... show_track_detail_window (opened by the playlist view
//                  through `detail_entry`)
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "playlist/playlist.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::views {

// "Waiting", "Loading into player {}", "In player {}" (decks 4-6 are
// players 1-3), "Played", "Skipped", "Couldn't be played: {}", "Note".
std::string item_state_text(const playlist::ItemState& state);

// The details grid's rows (name, value), leaving out those that do not
// apply to the item.
std::vector<std::pair<std::string, std::string>> detail_rows(const playlist::PlaylistItem& item);

// A companion value as shown: in a "markers" section (any letter case) a
// number of milliseconds also reads as "m:ss" after two blanks.
std::string companion_value_text(const std::string& section, const std::string& value);

// What the user did in the window this frame.
struct TrackDetailEvents {
    bool fad_toggled = false;
    bool stop_toggled = false;
    bool close = false;
};

// The window's contents. `fad` and `stop` are copies of the item's flags
// that the check boxes edit; a change sets its toggled event.
void draw_track_detail(const playlist::PlaylistItem& item, bool& fad, bool& stop, TrackDetailEvents& events);

// The window over the main window while `detail_entry` names a row of the
// open playlist: titled "Track detail · entry {}", closable by its title
// bar and by Close; the flag changes go to the item after it is drawn. A
// row that no longer exists closes it. User-interface thread.
void show_track_detail_window(app::AppState& state);

}  // namespace vyr::views
