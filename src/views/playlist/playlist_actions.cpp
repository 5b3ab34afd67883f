/*
 * Carries out one playlist menu choice by changing AppState directly. The dialog choices only
 * start a dialog and leave the playlist as it is. Saving, clearing and looping work on
 * player.playlist, which may be empty, while the follow choices set the two values that
 * update_follow reads. Without a choice nothing happens, so the call can be made every frame.
 */
#include "views/playlist/playlist_actions.h"

#include "dialogs/file_dialogs.h"
#include "playlist/playlist_file.h"
#include "schedule/keys.h"

namespace vyr::views {

namespace {

// A table set in s.env takes precedence over the one from pending_dialogs().
dialogs::PendingDialogs& dialog_table(app::AppState& s) {
    return s.env.dialogs ? *s.env.dialogs : dialogs::pending_dialogs();
}

}  // namespace

void playlist_action(app::AppState& s, std::optional<PlaylistMenuChoice> choice) {
    if (!choice) return;
    auto& player = s.player;
    switch (*choice) {
        case PlaylistMenuChoice::OpenPlaylist: {
            const auto& paths = s.settings.paths;
            const size_t key = schedule::index_of(schedule::PathKey::Playlist);
            // A path list too short to hold this key gives an empty folder instead of a read past
            // its end.
            const std::string_view folder = key < paths.size() ? std::string_view(paths[key]) : std::string_view();
            dialogs::start_dialog(dialog_table(s), "playlist", dialogs::run_playlist_dialog,
                                  dialogs::DialogKind::PickFile, dialogs::start_folder_from_setting(folder));
            break;
        }
        case PlaylistMenuChoice::FilesAsPlaylist:
            dialogs::start_dialog(dialog_table(s), "files", dialogs::run_audio_dialog, dialogs::DialogKind::PickFiles);
            break;
        case PlaylistMenuChoice::SavePlaylist: {
            if (!player.playlist) break;
            auto saved = playlist::save_playlist(*player.playlist);
            if (saved.ok()) {
                player.playlist_error.reset();
            } else {
                // The playlist stays open after a failed save, so the choice can be made again.
                player.playlist_error = saved.error();
            }
            break;
        }
        case PlaylistMenuChoice::ClearPlaylist:
            // A deck's playlist_item is a row number in this playlist, so the decks are reset
            // together with it. The same goes for next_item below.
            for (size_t d = engine::kFirstPlaylistDeck; d < engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount; ++d)
                engine::reset_deck(s.decks, s.share(), d);
            player.playlist.reset();
            player.next_item.reset();
            player.timed_start = {};
            player.detail_entry.reset();
            break;
        case PlaylistMenuChoice::ToggleLoop:
            if (player.playlist) player.playlist->looping = !player.playlist->looping;
            break;
        // The scrolled-away time is left alone: follow switched off and on again within the 30 s
        // is still paused.
        case PlaylistMenuChoice::ToggleFollow: s.follow_on_air = !s.follow_on_air; break;
        case PlaylistMenuChoice::ShowCurrent:
            s.follow_on_air = true;
            // With the time still set, update_follow would go on returning false until the pause
            // ran out.
            s.scrolled_away_since.reset();
            break;
    }
}

}  // namespace vyr::views
