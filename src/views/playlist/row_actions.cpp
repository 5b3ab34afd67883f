/*
 * Carries out the records that the rows pushed while they were drawn, in the order they were
 * pushed. Each record is checked against the playlist as it stands when its turn comes, because an
 * earlier one may have removed or shifted rows. It then flips a flag or goes to a helper that
 * changes the items, the next item, the decks or the panes. The helpers rely on that check: they
 * use the playlist and the row index without testing them again.
 */
#include "views/playlist/row_actions.h"

#include <algorithm>
#include <optional>

#include "app/playlist_edit.h"
#include "player/playlist_player.h"

namespace vyr::views {

namespace {

using playlist::ItemState;
using Kind = ItemState::Kind;
constexpr size_t kFirstDeck = engine::kFirstPlaylistDeck;
constexpr size_t kEndDeck = engine::kFirstPlaylistDeck + engine::kPlaylistDeckCount;

bool coming(const ItemState& s) { return s.is(Kind::Waiting) || s.is(Kind::Loading) || s.is(Kind::InPlayer); }

// The row the on-air playlist deck holds, if any.
std::optional<size_t> on_air_row(app::AppState& s) {
    const auto deck = player::on_air_playlist_deck(app::player_context(s));
    return deck ? s.decks[*deck].playlist_item : std::nullopt;
}

// A row that lands directly below the one on air becomes the next item if it is playable: with row
// 4 on air, a row placed at 5 is next. The on-air row is looked up after the move, to be compared
// in the new order.
void move_row(app::AppState& s, size_t from, size_t to) {
    const auto placed = playlist::move_item(*s.player.playlist, app::kept_rows(s), from, to);
    if (!placed) return;
    const auto on_air = on_air_row(s);
    const auto& item = s.player.playlist->items[*placed];
    if (on_air && *on_air + 1 == *placed && player::is_playable(item.state)) s.player.next_item = *placed;
}

void delete_row(app::AppState& s, size_t row) {
    if (on_air_row(s) == row) return;
    // Another playlist deck may still be sounding under the one on air; its row has to stay too.
    for (size_t d = kFirstDeck; d < kEndDeck; ++d)
        if (s.decks[d].playlist_item == row && s.decks[d].playing()) return;
    // Read before the erase and the index shift, after which the same number means another row.
    const bool was_next = s.player.next_item == row;
    auto& items = s.player.playlist->items;
    items.erase(items.begin() + std::ptrdiff_t(row));
    app::shift_indices_after_remove(s, row);
    if (!was_next) return;
    s.player.next_item.reset();
    // A looping playlist goes on with what followed the row before it, in
    // its order: the rows after it may have played in an earlier lap.
    if (s.player.playlist->looping) {
        // Deleting row 0 continues from the last row, so the search wraps round to the top. An
        // empty list is kept out because size() - 1 would underflow.
        if (!items.empty())
            s.player.next_item = player::following_item(app::player_context(s), row > 0 ? row - 1 : items.size() - 1);
        return;
    }
    // After the erase, `row` is the index of the item that followed the deleted one. If none is
    // coming, there is no next item.
    for (size_t i = row; i < items.size(); ++i)
        if (coming(items[i].state)) {
            s.player.next_item = i;
            break;
        }
}

// Takes the row itself or the first playable one below it; if there is none, the next item stays
// as it was.
void make_next(app::AppState& s, size_t row) {
    const auto& items = s.player.playlist->items;
    for (size_t i = row; i < items.size(); ++i)
        if (player::is_playable(items[i].state)) {
            s.player.next_item = i;
            return;
        }
}

void fade_on_air(app::AppState& s, size_t row) {
    for (size_t d = kFirstDeck; d < kEndDeck; ++d) {
        engine::Deck& deck = s.decks[d];
        if (deck.playlist_item != row || !deck.sound || !deck.playing()) continue;
        engine::PlayControl* control = deck.control();
        // A fade already running is not requested again, and a fade time of 0 is raised to 1.
        if (!control->fading.load(std::memory_order_acquire)) control->request_fade(std::max<uint32_t>(s.fade_ms, 1));
        return;
    }
}

void done_above(app::AppState& s, size_t row) {
    auto ctx = app::player_context(s);
    const size_t n = s.player.playlist->items.size();
    // Rows from `row` on are passed false: with row 3 of 5, rows 0 to 2 are set done and 3 and 4
    // not done.
    for (size_t i = 0; i < n; ++i) player::set_item_done(ctx, i, i < row);
    const auto on_air = on_air_row(s);
    const auto& items = s.player.playlist->items;
    s.player.next_item.reset();
    for (size_t i = row; i < items.size(); ++i)
        if (i != on_air && coming(items[i].state)) {
            s.player.next_item = i;
            break;
        }
}

void voice_track_after(app::AppState& s, size_t row) {
    s.voice_track.anchor = row;
    s.production_view.voice_mode = true;
    // The right pane is switched only if neither pane shows Production yet.
    if (s.left_pane != app::PaneKind::Production && s.right_pane != app::PaneKind::Production)
        s.right_pane = app::PaneKind::Production;
}

}  // namespace

void apply_row_action(app::AppState& s, const RowAction& a) {
    if (!s.player.playlist || a.row >= s.player.playlist->items.size()) return;
    const size_t row = size_t(a.row);
    auto& item = s.player.playlist->items[row];
    switch (a.kind) {
        case RowActionKind::InsertSelection: app::drop_selection_into_playlist(s, row); break;
        case RowActionKind::MoveRow: move_row(s, row, size_t(std::min<uint64_t>(a.to, SIZE_MAX))); break;
        case RowActionKind::DeleteRow: delete_row(s, row); break;
        case RowActionKind::MakeNext: make_next(s, row); break;
        case RowActionKind::FadeOnAir: fade_on_air(s, row); break;
        case RowActionKind::ToggleDone: {
            auto ctx = app::player_context(s);
            player::toggle_item_done(ctx, row);
            break;
        }
        case RowActionKind::DoneAbove: done_above(s, row); break;
        case RowActionKind::StartAt: {
            s.answer_silent_start();
            auto ctx = app::player_context(s);
            player::start_playlist_at(ctx, row);
            break;
        }
        case RowActionKind::ToggleStop: item.stop = !item.stop; break;
        case RowActionKind::ToggleFad: item.fad = !item.fad; break;
        case RowActionKind::OpenDetail: s.player.detail_entry = row; break;
        case RowActionKind::VoiceTrackAfter: voice_track_after(s, row); break;
    }
}

void apply_row_actions(app::AppState& s, const std::vector<RowAction>& actions) {
    for (const auto& a : actions) apply_row_action(s, a);
}

}  // namespace vyr::views
