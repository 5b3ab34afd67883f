// The playlist menu (open, build from files, save, loop, follow, show
// current, clear) and the row menu that adds "Voice track after this" and
// "Delete “…”" below it. The menus only report: the playlist menu returns
// its choice for playlist_action, the row menu pushes RowAction records.
// Which entries exist, what they read and when they are enabled are plain
// functions; the draw functions put them into the toolkit's open popup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "playlist/playlist.h"
#include "views/playlist/playlist_state.h"

namespace vyr::views {

struct MenuEntry {
    std::string label;
    bool enabled = true;
    PlaylistMenuChoice choice = PlaylistMenuChoice::OpenPlaylist;
    bool separator_before = false;
};

// The seven entries in order, for a menu opened with these flags ("✔ " in
// front of the two toggles that are on, four blanks otherwise).
std::vector<MenuEntry> playlist_menu_entries(bool playlist_open, bool looping, bool follow);

// "Delete “{}”" with the first 40 characters of the title, as drawn: a
// right-to-left title in visual order, as the rows show it.
std::string delete_row_label(std::string_view title);
inline constexpr const char* kOnAirHint = "It's on air";

// Draws the entries into the popup being shown; the clicked entry's choice
// (the popup closes), else none.
std::optional<PlaylistMenuChoice> playlist_menu(bool playlist_open, bool looping, bool follow);

// What the row menu needs besides the playlist menu's flags.
struct RowMenuInputs {
    bool playlist_open = false;
    bool looping = false;
    bool follow = false;
    size_t row = 0;
    const playlist::PlaylistItem* item = nullptr;
    bool on_air = false;
};

// Draws the row menu into the popup being shown: the playlist menu (its
// choice goes into `choice` when one is made), then the row's two entries,
// which push their records into `actions`.
void playlist_row_menu(const RowMenuInputs& in, std::optional<PlaylistMenuChoice>& choice,
                       std::vector<RowAction>& actions);

}  // namespace vyr::views
