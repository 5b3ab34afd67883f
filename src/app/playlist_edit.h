// Changing the open playlist's shape from the application state: inserting
// an item, dropping the held selection into the list, and keeping every
// row index the state holds on its item when rows come and go.
//
// The rows the state keeps outside the playlist are gathered in one place,
// kept_rows, so that an insert, a move and a removal all update the same
// set; a module that starts keeping a row joins it there. User-interface
// thread.
#pragma once

#include <cstddef>
#include <optional>

#include "app/app_state.h"
#include "playlist/playlist.h"

namespace vyr::app {

// Every row index the state keeps outside the playlist: the next item, the
// rows held by playlist decks 4-6, the track detail item, the scan slots,
// the voice-track view's rows (anchor, loaded rows, running decodes) and the rows of restored starts still waiting for
// their deck.
playlist::KeptRows kept_rows(AppState& state);

// Puts `item` before `row` (at the end without a row or past the end). With
// no playlist open, the "Button Box" playlist is installed first and the
// item becomes its only row and the next item.
void insert_playlist_item(AppState& state, std::optional<size_t> row, playlist::PlaylistItem item);

// Takes the held selection (cleared either way) and inserts it before
// `row`: its path as held and its title. The file the path mapping names
// is read on a worker; a later frame's scan step gives the row its cue
// data and length, or fails it with the reason when it cannot play.
// Nothing without a selection. Never waits on the file.
void drop_selection_into_playlist(AppState& state, std::optional<size_t> row);

// To call right after the item at `row` was removed from the playlist:
// playlist decks that held it are reset (their sound stops), every kept row
// on it is cleared and every later one moves up by one.
void shift_indices_after_remove(AppState& state, size_t row);

}  // namespace vyr::app
