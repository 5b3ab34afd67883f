#include "app/playlist_edit.h"

#include <utility>

#include "engine/deck.h"
#include "paths/path_mapping.h"

namespace vyr::app {

playlist::KeptRows kept_rows(AppState& s) {
    playlist::KeptRows rows;
    rows.next_item = &s.player.next_item;
    for (size_t i = 0; i < engine::kPlaylistDeckCount; ++i)
        rows.deck_rows[i] = &s.decks[engine::kFirstPlaylistDeck + i].playlist_item;
    rows.detail_entry = &s.player.detail_entry;
    rows.scan_slots = &s.player.scan_index_map;
    auto& vt = s.voice_track;
    rows.others.push_back(&vt.anchor);
    rows.others.push_back(&vt.loaded_anchor);
    rows.others.push_back(&vt.loaded_next);
    for (auto& job : vt.decode_jobs) rows.others.push_back(&job.row);
    if (vt.save_job) rows.others.push_back(&vt.save_job->out_row);
    if (vt.question) rows.others.push_back(&vt.question->target);
    for (auto& start : s.resume_starts) rows.others.push_back(&start.item);
    return rows;
}

void insert_playlist_item(AppState& s, std::optional<size_t> row, playlist::PlaylistItem item) {
    playlist::insert_playlist_item(s.player.playlist, kept_rows(s), row, std::move(item),
                                   [&s](playlist::Playlist fresh) {
                                       auto ctx = player_context(s);
                                       player::set_playlist(ctx, std::move(fresh), false);
                                   });
}

void drop_selection_into_playlist(AppState& s, std::optional<size_t> row) {
    auto selection = std::exchange(s.selection, std::nullopt);
    if (!selection) return;
    const std::string mapped = paths::map_path(s.paths_text, selection->path);
    // Where the insert puts it: the file is read after the row is in, and
    // its result finds the row through a scan slot, which every later
    // insert, move and removal keeps on it.
    const size_t count = s.player.playlist ? s.player.playlist->items.size() : 0;
    const size_t at = row && *row <= count ? *row : count;
    // In as it is; the cue data, length or failure come with the scan
    // result a later frame installs. The file may sit on a slow share, be a
    // FIFO or a hung device: read here, it would hold every frame.
    auto item = playlist::item_for_selection(std::move(selection->path), std::move(selection->title), std::nullopt,
                                             Result<std::optional<double>>(std::optional<double>()));
    insert_playlist_item(s, row, std::move(item));
    if (!s.scanner || !s.player.playlist || at >= s.player.playlist->items.size()) return;
    const size_t slot = s.player.scan_index_map.size();
    s.player.scan_index_map.push_back(at);
    s.scanner->scan_one(s.player.playlist_generation, player::ScanJob{slot, mapped},
                        s.env.scan ? s.env.scan : player::ScanFunction(player::scan_file));
}

void shift_indices_after_remove(AppState& s, size_t row) {
    const auto reset = playlist::shift_indices_after_remove(kept_rows(s), row);
    for (size_t i = 0; i < reset.size(); ++i)
        if (reset[i]) engine::reset_deck(s.decks, s.share(), engine::kFirstPlaylistDeck + i);
}

}  // namespace vyr::app
