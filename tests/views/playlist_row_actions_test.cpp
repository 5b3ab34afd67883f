// The playlist's row actions and shape changes on a whole application
// state: every row index the state keeps outside the playlist (next item,
// deck links, the track detail item, scan slots, the voice-track anchor,
// restored starts) must name the same item after each insert, move and
// delete, and the refusals must leave everything as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/playlist_edit.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/eventually.h"
#include "support/hung_fifo.h"
#include "support/temp_dir.h"
#include "views/playlist/row_actions.h"

namespace vyr::test {
namespace {

using playlist::ItemState;
using views::RowAction;
using K = views::RowActionKind;
using Kind = ItemState::Kind;

// A studio in the middle of a show: eight items, row 2 on air on deck 4,
// row 3 next and loaded (idle) on deck 5, row 6 loading on deck 6, the
// detail window on row 4, scan slots for every row, the voice-track anchor
// on row 5 and a restored start waiting for row 1.
struct Show {
    FrameRig rig;
    app::AppState& s = rig.s();

    Show() {
        open_playlist(rig, playlist_of(8));
        play_on_deck(rig, 4, 48000 * 10, 2);
        item(2).state = ItemState::in_player(4);
        put_sound(rig, 5, flat_sound(48000), 3);
        item(3).state = ItemState::in_player(5);
        begin_load(rig, 6, 6);
        item(6).state = ItemState::loading(6);
        s.player.next_item = 3;
        s.player.detail_entry = 4;
        s.voice_track.anchor = 5;
        s.resume_starts.push_back(app::ResumeStart{.item = 1, .deck = 4});
    }

    playlist::PlaylistItem& item(size_t row) { return s.player.playlist->items[row]; }
    std::string path_at(std::optional<size_t> row) {
        if (!row) return "none";
        if (*row >= s.player.playlist->items.size()) return "out of range";
        return item(*row).path;
    }
    static std::string path_of(size_t original) { return "/nowhere/item" + std::to_string(original) + ".wav"; }

    // What every kept row names, by the item's path.
    std::map<std::string, std::string> named() {
        std::map<std::string, std::string> out;
        out["next"] = path_at(s.player.next_item);
        for (size_t d = 4; d <= 6; ++d) out["deck " + std::to_string(d)] = path_at(s.decks[d].playlist_item);
        out["detail"] = path_at(s.player.detail_entry);
        out["anchor"] = path_at(s.voice_track.anchor);
        out["restored start"] = path_at(s.resume_starts[0].item);
        for (size_t i = 0; i < s.player.scan_index_map.size(); ++i)
            out["slot " + std::to_string(i)] = path_at(s.player.scan_index_map[i]);
        return out;
    }
};

TEST(PlaylistRowActions, MoveKeepsEveryKeptRowOnItsItem) {
    struct Case {
        const char* name;
        size_t from;
        uint64_t to;
        std::optional<size_t> placed;   // none: nothing moves
        std::optional<size_t> next_original;  // the item that is next afterwards
    } cases[] = {
        {"up across the on-air row and the next item", 7, 0, 0, 3},
        {"down across the on-air row and the next item", 0, 7, 7, 3},
        {"the next item moves up", 3, 0, 0, 3},
        {"the on-air row moves down", 2, 5, 5, 3},
        {"a row between them keeps both", 4, 1, 1, 3},
        {"dropped right below the on-air row becomes next", 6, 3, 3, 6},
        {"beyond the end goes to the last row", 1, 99, 7, 3},
        {"onto its own place", 4, 4, std::nullopt, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        auto before = show.named();
        before["next"] = Show::path_of(*c.next_original);
        const auto moved_path = show.item(c.from).path;
        views::apply_row_action(show.s, RowAction{K::MoveRow, c.from, c.to});
        if (c.placed) {
            EXPECT_EQ(show.item(*c.placed).path, moved_path);
        }
        EXPECT_EQ(show.named(), before);
        EXPECT_EQ(show.s.player.playlist->items.size(), 8u);
    }
}

TEST(PlaylistRowActions, MoveBelowTheOnAirRowSkipsNotesAndFailedItems) {
    for (auto state : {ItemState::note(), ItemState::failed("Not playable: x")}) {
        Show show;
        show.item(6).state = state;
        views::apply_row_action(show.s, RowAction{K::MoveRow, 6, 3});
        EXPECT_EQ(show.path_at(show.s.player.next_item), Show::path_of(3));
    }
}

TEST(PlaylistRowActions, DeleteShiftsOrRefuses) {
    struct Case {
        const char* name;
        size_t row;
        bool removed;
        std::optional<size_t> next_original;
    } cases[] = {
        {"below the next item", 5, true, 3},
        {"above the on-air row", 0, true, 3},
        {"the next item: the next coming row follows", 3, true, 4},
        {"the on-air row is refused", 2, false, 3},
        {"the loading row: its deck is reset", 6, true, 3},
        {"the detail row closes the window", 4, true, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Show show;
        auto before = show.named();
        const auto gone = show.item(c.row).path;
        views::apply_row_action(show.s, RowAction{K::DeleteRow, c.row});
        const auto& items = show.s.player.playlist->items;
        EXPECT_EQ(items.size(), c.removed ? 7u : 8u);
        if (c.removed) {
            for (auto& [who, path] : before)
                if (path == gone) path = "none";
            before["next"] = Show::path_of(*c.next_original);
        }
        EXPECT_EQ(show.named(), before);
    }
}

TEST(PlaylistRowActions, DeleteOfARowOnAPlayingDeckIsRefusedAndAnIdleDeckIsEmptied) {
    Show show;
    // Deck 5 plays row 3 but deck 4, started later, is the one on air.
    auto ctx = app::player_context(show.s);
    player::press_deck_play(ctx, 5);
    show.s.decks[4].started_at = 2'000'000'000;
    show.s.decks[5].started_at = 1'000'000'000;
    show.rig.advance(20);
    ASSERT_TRUE(show.s.decks[5].playing());
    views::apply_row_action(show.s, RowAction{K::DeleteRow, 3});
    EXPECT_EQ(show.s.player.playlist->items.size(), 8u);

    Show idle;
    views::apply_row_action(idle.s, RowAction{K::DeleteRow, 3});
    EXPECT_EQ(idle.s.player.playlist->items.size(), 7u);
    EXPECT_FALSE(idle.s.decks[5].sound);
    EXPECT_EQ(idle.s.decks[5].playlist_item, std::nullopt);
}

// A looping playlist in its second lap: every row but the one on air has
// played. Deleting the next row hands over to the row after it, this lap.
TEST(PlaylistRowActions, DeletingTheNextRowOfALoopingPlaylistLeavesItGoing) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(4, true));
    play_on_deck(rig, 4, 48000 * 10, 0);
    auto& items = s.player.playlist->items;
    items[0].state = ItemState::in_player(4);
    for (size_t r = 1; r < 4; ++r) items[r].state = ItemState::played();
    s.player.next_item = 1;
    const auto third = items[2].path;
    views::apply_row_action(s, RowAction{K::DeleteRow, 1});
    ASSERT_EQ(items.size(), 3u);
    ASSERT_TRUE(s.player.next_item);
    EXPECT_EQ(items[*s.player.next_item].path, third);
}

TEST(PlaylistRowActions, InsertKeepsEveryKeptRowOnItsItem) {
    for (size_t row : {0u, 2u, 3u, 5u, 8u}) {
        SCOPED_TRACE(row);
        Show show;
        auto before = show.named();
        app::insert_playlist_item(show.s, row, playlist::new_playlist_item("/new.wav"));
        EXPECT_EQ(show.item(row).path, "/new.wav");
        // Taking the next item's place makes the new item next.
        if (row == 3) before["next"] = "/new.wav";
        EXPECT_EQ(show.named(), before);
    }
}

TEST(PlaylistRowActions, DoneAboveMarksAboveAndReopensBelow) {
    Show show;
    show.item(0).state = ItemState::note();
    show.item(1).state = ItemState::failed("Not playable: x");
    show.item(4).state = ItemState::played();
    show.item(5).state = ItemState::skipped();
    views::apply_row_action(show.s, RowAction{K::DoneAbove, 4});
    std::vector<Kind> kinds;
    for (const auto& it : show.s.player.playlist->items) kinds.push_back(it.state.kind);
    // Note and Failed stay, the on-air row stays in its player, the idle
    // deck's row 3 is marked done (its deck emptied).
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::Note, Kind::Failed, Kind::InPlayer, Kind::Played, Kind::Waiting,
                                         Kind::Waiting, Kind::Loading, Kind::Waiting}));
    EXPECT_FALSE(show.s.decks[5].sound);
    EXPECT_EQ(show.s.player.next_item, 4u);

    // From the on-air row: the on-air item is skipped as the next item.
    Show again;
    views::apply_row_action(again.s, RowAction{K::DoneAbove, 2});
    EXPECT_EQ(again.s.player.next_item, 3u);
}

TEST(PlaylistRowActions, SmallActions) {
    {
        Show show;  // MakeNext passes Notes and Failed rows, takes Played ones
        show.item(4).state = ItemState::note();
        show.item(5).state = ItemState::failed("x");
        show.item(6).state = ItemState::played();
        views::apply_row_action(show.s, RowAction{K::MakeNext, 4});
        EXPECT_EQ(show.s.player.next_item, 6u);
        show.item(7).state = ItemState::note();
        views::apply_row_action(show.s, RowAction{K::MakeNext, 7});
        EXPECT_EQ(show.s.player.next_item, 6u);
    }
    {
        Show show;
        views::apply_row_actions(show.s, {RowAction{K::ToggleStop, 1}, RowAction{K::ToggleFad, 1},
                                          RowAction{K::ToggleFad, 2}, RowAction{K::ToggleFad, 2},
                                          RowAction{K::OpenDetail, 7}});
        EXPECT_TRUE(show.item(1).stop);
        EXPECT_TRUE(show.item(1).fad);
        EXPECT_FALSE(show.item(2).fad);
        EXPECT_EQ(show.s.player.detail_entry, 7u);
    }
    {
        Show show;  // a row past the end, or no playlist: nothing at all
        auto before = show.named();
        for (auto kind : {K::MoveRow, K::DeleteRow, K::MakeNext, K::ToggleStop, K::OpenDetail, K::VoiceTrackAfter})
            views::apply_row_action(show.s, RowAction{kind, 8, 0});
        EXPECT_EQ(show.named(), before);
        show.s.player.playlist.reset();
        views::apply_row_action(show.s, RowAction{K::OpenDetail, 0});
        EXPECT_EQ(show.s.player.detail_entry, 4u);
    }
}

TEST(PlaylistRowActions, FadeOnAirFadesOnceAndStartAtStarts) {
    Show show;
    show.s.fade_ms = 0;  // still a fade, of 1 ms
    views::apply_row_action(show.s, RowAction{K::FadeOnAir, 3});  // idle deck: nothing
    EXPECT_EQ(show.s.decks[5].control()->fade_request.load(), 0u);
    views::apply_row_action(show.s, RowAction{K::FadeOnAir, 2});
    EXPECT_EQ(show.s.decks[4].control()->fade_request.load(), 1u);

    Show start;
    views::apply_row_action(start.s, RowAction{K::StartAt, 3});
    EXPECT_EQ(start.s.player.next_item, 3u);
    start.rig.advance(20);
    EXPECT_TRUE(start.s.decks[5].playing());
}

TEST(PlaylistRowActions, VoiceTrackAfterBringsUpTheProductionPane) {
    struct Case {
        app::PaneKind left, right;
        app::PaneKind right_after;
    } cases[] = {
        {app::PaneKind::Playlist, app::PaneKind::ButtonBox, app::PaneKind::Production},
        {app::PaneKind::Production, app::PaneKind::Playlist, app::PaneKind::Playlist},
        {app::PaneKind::Playlist, app::PaneKind::Production, app::PaneKind::Production},
    };
    for (const auto& c : cases) {
        Show show;
        show.item(6).state = ItemState::note();
        show.s.left_pane = c.left;
        show.s.right_pane = c.right;
        views::apply_row_action(show.s, RowAction{K::VoiceTrackAfter, 6});
        EXPECT_EQ(show.s.voice_track.anchor, 6u);
        EXPECT_TRUE(show.s.production_view.voice_mode);
        EXPECT_EQ(show.s.left_pane, c.left);
        EXPECT_EQ(show.s.right_pane, c.right_after);
    }
}

// Whole frames until `done` holds: the dropped file's reading finishes on a
// worker and a later frame installs it. False after 5 s.
bool frames_until(FrameRig& rig, const std::function<bool()>& done) {
    return eventually([&] {
        if (done()) return true;
        rig.frame();
        return false;
    });
}

TEST(PlaylistEdits, DropSelectionReadsTheMappedFileAndKeepsThePathAsHeld) {
    Show show;
    std::mutex scanned_lock;
    std::vector<std::string> scanned;
    show.s.paths_text = "D:\\Jingles => /srv/jingles\n";
    show.s.env.scan = [&](const std::string& path) {
        {
            std::lock_guard lock(scanned_lock);
            scanned.push_back(path);
        }
        player::ScanOutcome out;
        if (path.find("bad") != std::string::npos) {
            out.probe = make_error("Not playable: " + path);
        } else {
            out.probe = std::optional<double>(7.5);
        }
        return out;
    };
    show.s.selection = app::Selection{"D:\\Jingles\\ident.wav", "Station ident"};
    views::apply_row_action(show.s, RowAction{K::InsertSelection, 1});
    EXPECT_FALSE(show.s.selection);
    EXPECT_EQ(show.item(1).path, "D:\\Jingles\\ident.wav");
    EXPECT_EQ(show.item(1).title, "Station ident");
    EXPECT_EQ(show.path_at(show.s.decks[4].playlist_item), Show::path_of(2));
    ASSERT_TRUE(frames_until(show.rig, [&] { return show.item(1).duration.has_value(); }));
    EXPECT_EQ(show.item(1).duration, 7.5);
    {
        std::lock_guard lock(scanned_lock);
        EXPECT_EQ(scanned, std::vector<std::string>{"/srv/jingles/ident.wav"});
    }

    show.s.selection = app::Selection{"/srv/bad.wav", "Bad"};
    app::drop_selection_into_playlist(show.s, std::nullopt);
    const ItemState failed = ItemState::failed("Not playable: /srv/bad.wav");
    EXPECT_TRUE(frames_until(show.rig, [&] { return show.s.player.playlist->items.back().state == failed; }))
        << "the unplayable file never failed its row";

    // Nothing held: nothing happens.
    const size_t n = show.s.player.playlist->items.size();
    app::drop_selection_into_playlist(show.s, 0);
    EXPECT_EQ(show.s.player.playlist->items.size(), n);
}

TEST(PlaylistEdits, FramesGoOnWhileADroppedFileHangsAndItsResultFindsItsRowLater) {
    TempDir dir;
    Show show;
    HungFifo hung(dir / "hung.wav");
    ASSERT_TRUE(hung.made());
    show.s.env.scan = [](const std::string& path) {
        player::ScanOutcome out;
        if (path.find("hung") != std::string::npos && !HungFifo::read_through(path)) {
            out.probe = make_error("read failed");
            return out;
        }
        out.probe = std::optional<double>(path.find("hung") != std::string::npos ? 4.0 : 2.0);
        return out;
    };
    show.s.selection = app::Selection{(dir / "hung.wav").string(), "Hung"};
    app::drop_selection_into_playlist(show.s, 2);
    // In at once, still waiting for its file.
    ASSERT_EQ(show.item(2).title, "Hung");
    EXPECT_EQ(show.item(2).state, ItemState::waiting());
    EXPECT_FALSE(show.item(2).duration) << "the file was read in the frame";

    // The frames go on meanwhile, and the list changes under the hung read.
    const int drawn_before = show.rig.host.draws;
    for (int i = 0; i < 5; ++i) show.rig.frame();
    EXPECT_EQ(show.rig.host.draws, drawn_before + 5);
    show.s.selection = app::Selection{"/srv/quick.wav", "Quick"};
    app::drop_selection_into_playlist(show.s, 0);
    ASSERT_TRUE(frames_until(show.rig, [&] { return show.item(0).duration.has_value(); }));
    EXPECT_EQ(show.item(0).duration, 2.0);
    ASSERT_EQ(show.item(3).title, "Hung");
    EXPECT_FALSE(show.item(3).duration);

    hung.release();
    ASSERT_TRUE(frames_until(show.rig, [&] { return show.item(3).duration.has_value(); }))
        << "the hung file's result never arrived";
    EXPECT_EQ(show.item(3).duration, 4.0);
    EXPECT_EQ(show.item(3).state, ItemState::waiting());
}

TEST(PlaylistEdits, InsertWithoutAPlaylistBuildsTheButtonBoxPlaylist) {
    FrameRig rig;
    auto& s = rig.s();
    s.env.scan = [](const std::string&) {
        player::ScanOutcome out;
        out.probe = std::optional<double>(3.0);
        return out;
    };
    s.selection = app::Selection{"/srv/jingles/a.wav", "Jingle A"};
    app::drop_selection_into_playlist(s, 5);
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->name, "Button Box");
    ASSERT_EQ(s.player.playlist->items.size(), 1u);
    EXPECT_EQ(s.player.playlist->items[0].title, "Jingle A");
    EXPECT_EQ(s.player.next_item, 0u);
}

TEST(PlaylistEdits, InstallingAPlaylistDropsTheOldOnesScrollPauseAndRowDrag) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(5));
    s.scrolled_away_since = s.now_ns();
    s.row_drag = views::RowDrag{3, 120.0f, views::RowDrag::Phase::Dragging, 1};
    app::start_playlist_now(s, playlist_of(2));
    EXPECT_EQ(s.scrolled_away_since, std::nullopt);
    EXPECT_FALSE(s.row_drag.under_way());
    // A drag release in the next frame then moves nothing in the new list.
    EXPECT_EQ(s.player.playlist->items[0].path, Show::path_of(0));
}

}  // namespace
}  // namespace vyr::test
