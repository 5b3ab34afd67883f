// The playlist view's decisions without a window: the column grid and the
// click table, the Fad-handle drag, the rows in view, the follow machine
// on a fake clock, the menus' entries and what each menu choice does.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "dialogs/pending_dialogs.h"
#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/fake_zenity.h"
#include "views/playlist/follow.h"
#include "views/playlist/playlist_actions.h"
#include "views/playlist/playlist_menu.h"
#include "views/playlist/playlist_rows.h"
#include "views/playlist/row_logic.h"
#include "player/estimates.h"

namespace vyr::test {
namespace {

using namespace views;
using K = RowActionKind;
constexpr uint64_t kSecond = 1'000'000'000ull;

// --- columns and clicks ------------------------------------------------------

TEST(PlaylistRowClicks, ColumnUnderThePointer) {
    // A grid from x = 100, 1000 wide: edges at 150, 250, 350, 485, 820, 920, 1020.
    struct Case {
        float x;
        std::optional<Column> column;
    } cases[] = {
        {99.9f, std::nullopt}, {100.0f, Column::Fad},    {149.9f, Column::Fad},   {150.0f, Column::Start},
        {250.0f, Column::Stop}, {484.0f, Column::Times}, {485.0f, Column::Title}, {820.0f, Column::IntDur},
        {919.0f, Column::IntDur}, {920.0f, Column::Edit}, {1020.0f, Column::Done}, {1099.9f, Column::Done}, {1100.0f, Column::Times},
    };
    for (const auto& c : cases) EXPECT_EQ(column_at(c.x, 100.0f, 1000.0f), c.column) << c.x;
    EXPECT_TRUE(right_click_marks_above(1020.0f, 100.0f, 1000.0f));
    EXPECT_FALSE(right_click_marks_above(1019.0f, 100.0f, 1000.0f));
    EXPECT_FALSE(right_click_marks_above(1100.0f, 100.0f, 1000.0f));
}

TEST(PlaylistRowClicks, EveryColumnAndState) {
    struct Case {
        Column column;
        bool selection, note, on_air;
        int clicks;
        std::optional<K> kind;
    } cases[] = {
        {Column::Fad, false, false, false, 1, std::nullopt},
        {Column::Start, false, false, false, 1, K::StartAt},
        {Column::Start, false, false, true, 1, K::FadeOnAir},
        {Column::Stop, false, false, false, 1, K::ToggleStop},
        {Column::Times, false, false, false, 1, K::MakeNext},
        {Column::Title, false, false, true, 1, K::MakeNext},
        {Column::IntDur, false, false, false, 2, K::StartAt},
        {Column::Title, false, false, false, 2, K::StartAt},
        {Column::Edit, false, false, false, 1, K::OpenDetail},
        {Column::Done, false, false, false, 1, K::ToggleDone},
        {Column::Done, false, true, false, 1, std::nullopt},
        {Column::Start, false, true, false, 1, std::nullopt},
        {Column::Title, false, true, false, 2, std::nullopt},
        // A held selection: every column inserts, on air and Notes included.
        {Column::Fad, true, false, false, 1, K::InsertSelection},
        {Column::Start, true, false, true, 1, K::InsertSelection},
        {Column::Done, true, true, false, 1, K::InsertSelection},
        {Column::Title, true, false, false, 2, K::InsertSelection},
    };
    for (const auto& c : cases) {
        const auto got = click_action(c.column, 7, c.selection, c.note, c.on_air, c.clicks);
        ASSERT_EQ(got.has_value(), c.kind.has_value()) << int(c.column) << " " << c.selection << c.note << c.on_air;
        if (got) {
            EXPECT_EQ(got->kind, *c.kind);
            EXPECT_EQ(got->row, 7u);
        }
    }
}

// --- what a row says of its item ----------------------------------------------

// A track whose next item came in at an early segue point plays on under
// it: its row is no longer on air, but it still sounds and says so, with
// the time it started rather than an estimate.
TEST(PlaylistRowTexts, StatusAndStartColumnFollowHowTheRowPlays) {
    using playlist::ItemState;
    const RowPlay idle{}, on_air{true, false}, sounding{false, true};
    struct Case {
        const char* name;
        ItemState state;
        std::optional<std::string> played_start, played_stop, sched, estimate;
        RowPlay play;
        std::string status;
        RowTimes times;
    } cases[] = {
        {"waiting, estimated", ItemState::waiting(), {}, {}, "10:00", "10:03:00", idle, "", {"10:03:00", ""}},
        {"waiting, scheduled", ItemState::waiting(), {}, {}, "10:00", {}, idle, "", {"10:00", ""}},
        {"waiting, nothing known", ItemState::waiting(), {}, {}, {}, {}, idle, "", {"-", ""}},
        {"loading", ItemState::loading(5), {}, {}, {}, "10:03:00", idle, "loading\u2026", {"10:03:00", ""}},
        {"ready on its deck", ItemState::in_player(5), {}, {}, {}, "10:03:00", idle, "ready", {"10:03:00", ""}},
        {"on air", ItemState::in_player(4), "10:00:05", {}, {}, {}, on_air, "ON AIR", {"10:00:05", "-"}},
        {"sounding under the next", ItemState::in_player(4), "09:57:00", {}, {}, {}, sounding, "playing",
         {"09:57:00", "-"}},
        {"sounding, estimated for its next lap", ItemState::in_player(4), "09:57:00", {}, {}, "11:00:00", sounding,
         "playing", {"09:57:00", "-"}},
        {"played", ItemState::played(), "09:57:00", "10:00:04", {}, {}, idle, "", {"09:57:00", "10:00:04"}},
        // Started again on the deck that still held it, or after "done"
        // above it: the item stays Played while it sounds.
        {"played, started again", ItemState::played(), "10:05:00", {}, {}, {}, on_air, "ON AIR", {"10:05:00", "-"}},
        {"played, sounding under the next", ItemState::played(), "10:05:00", {}, {}, {}, sounding, "playing",
         {"10:05:00", "-"}},
        {"skipped, started again", ItemState::skipped(), "10:05:00", {}, {}, {}, on_air, "ON AIR", {"10:05:00", "-"}},
        {"waiting on a deck that plays", ItemState::waiting(), "10:05:00", {}, {}, {}, on_air, "ON AIR",
         {"10:05:00", "-"}},
        {"failed", ItemState::failed("Can't open x.mp3"), {}, {}, {}, {}, idle, "Can't open x.mp3", {"-", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = playlist::new_playlist_item("/m/x.mp3");
        item.state = c.state;
        item.played_start = c.played_start;
        item.played_stop = c.played_stop;
        item.sched = c.sched;
        EXPECT_EQ(row_status_text(item.state, c.play), c.status);
        EXPECT_EQ(row_time_texts(item, c.play, c.estimate), c.times);
    }
}

// The Done cell ticks a row once it is done, and not while it sounds again.
TEST(PlaylistRowTexts, DoneMarkByStateAndHowTheRowPlays) {
    using playlist::ItemState;
    const RowPlay idle{}, on_air{true, false}, sounding{false, true};
    const struct {
        const char* name;
        ItemState state;
        RowPlay play;
        DoneMark mark;
    } cases[] = {
        {"played", ItemState::played(), idle, DoneMark::Tick},
        {"played, started again", ItemState::played(), on_air, DoneMark::None},
        {"played, sounding under the next", ItemState::played(), sounding, DoneMark::None},
        {"skipped", ItemState::skipped(), idle, DoneMark::None},
        {"on air", ItemState::in_player(4), on_air, DoneMark::None},
        {"waiting", ItemState::waiting(), idle, DoneMark::None},
        {"failed", ItemState::failed("Can't open x.mp3"), idle, DoneMark::Cross},
        {"note", ItemState::note(), idle, DoneMark::Note},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(row_done_mark(c.state, c.play), c.mark);
    }
}

// The hover text waits for the pointer to rest half a second on one row;
// moving to another row, off the rows or into a drag starts again.
TEST(PlaylistRowTexts, HoverTextAfterTheRestOnOneRow) {
    const std::optional<size_t> none;
    const struct {
        std::optional<size_t> hovered;
        float frame;
        bool due;
    } steps[] = {
        {2, 0.125f, false},   // arrives: the rest begins
        {2, 0.25f, false},    // 0.25 s
        {2, 0.25f, true},     // 0.5 s
        {2, 10.0f, true},     // stays while it rests
        {3, 0.125f, false},   // another row begins again
        {3, 0.375f, false},
        {none, 0.125f, false},  // off the rows (or dragging)
        {3, 0.375f, false},   // back: from the start
        {3, 0.0f, false},     // a frame of no length adds nothing
        {3, 0.125f, false},
        {3, 0.375f, true},
    };
    HoverRest rest;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(hover_text_due(rest, steps[i].hovered, steps[i].frame), steps[i].due) << "step " << i;
}

// Deck 4 plays row 0 and deck 5, started later, row 1: row 1 is on air,
// and both sound; a loaded deck that does not play is not among them.
TEST(PlaylistRowTexts, TheRowsOfPlayingDecksSound) {
    FrameRig rig;
    open_playlist(rig, playlist_of(3));
    put_sound(rig, 6, flat_sound(4800), 2);
    play_on_deck(rig, 4, 48000, 0);
    play_on_deck(rig, 5, 48000, 1);
    auto ctx = app::player_context(rig.s());
    ASSERT_EQ(player::on_air_playlist_deck(ctx), 5u);
    const auto rows = sounding_rows(rig.s().decks);
    EXPECT_EQ(rows[0], 0u);
    EXPECT_EQ(rows[1], 1u);
    EXPECT_EQ(rows[2], std::nullopt);
}

// --- the drag ------------------------------------------------------------------

// Rows 64 high with 4 of spacing, starting at y = 0; the grid from x = 0,
// 1000 wide (the Fad cell is x 0..50).
struct Rows {
    RowDrag drag;
    std::vector<RowAction> actions;
    std::optional<float> line;

    void press(size_t row, float x, float y, bool note = false, bool selection = false) {
        const float top = float(row) * 68.0f;
        begin_row_drag(drag, row, true, note, selection, true, x, y, 0.0f, 1000.0f, top + 2.0f, top + 62.0f);
    }
    // The pointer at y with the button down: every visible row 0..9 is asked.
    void move(float y) {
        for (size_t r = 0; r < 10; ++r) {
            const float top = float(r) * 68.0f;
            if (auto l = move_row_drag(drag, r, true, true, y, top, top + 64.0f, 4.0f)) line = l;
        }
    }
    void release() { finish_row_drag(drag, false, actions); }
};

TEST(PlaylistRowDrag, PressMoveAndRelease) {
    struct Case {
        const char* name;
        size_t row;
        float press_y;
        std::vector<float> moves;
        std::vector<RowAction> actions;
    } cases[] = {
        {"a tap toggles Fad", 2, 170.0f, {}, {{K::ToggleFad, 2}}},
        {"six points is still a tap", 2, 170.0f, {176.0f, 164.0f}, {{K::ToggleFad, 2}}},
        {"down two rows, upper half of row 4: before it", 2, 170.0f, {290.0f}, {{K::MoveRow, 2, 3}}},
        {"lower half of row 4: after it", 2, 170.0f, {310.0f}, {{K::MoveRow, 2, 4}}},
        {"just below its own row changes nothing", 2, 170.0f, {210.0f}, {}},
        {"just above it changes nothing", 2, 170.0f, {140.0f}, {}},
        {"up to the top", 2, 170.0f, {5.0f}, {{K::MoveRow, 2, 0}}},
        {"in the gap below a row, after it", 0, 30.0f, {133.0f}, {{K::MoveRow, 0, 1}}},
        {"off the rows keeps the last target", 2, 170.0f, {310.0f, 2000.0f}, {{K::MoveRow, 2, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows rows;
        rows.press(c.row, 20.0f, c.press_y);
        ASSERT_TRUE(rows.drag.under_way());
        for (float y : c.moves) rows.move(y);
        rows.release();
        EXPECT_EQ(rows.actions, c.actions);
        EXPECT_FALSE(rows.drag.under_way());
    }
}

TEST(PlaylistRowDrag, WhatDoesNotStartOne) {
    Rows outside, note, selection;
    outside.press(1, 51.0f, 100.0f);
    EXPECT_FALSE(outside.drag.under_way());
    note.press(1, 20.0f, 100.0f, true);
    EXPECT_FALSE(note.drag.under_way());
    selection.press(1, 20.0f, 100.0f, false, true);
    EXPECT_FALSE(selection.drag.under_way());
    // A held button finishes nothing; a new press replaces the gesture.
    Rows rows;
    rows.press(1, 20.0f, 100.0f);
    finish_row_drag(rows.drag, true, rows.actions);
    EXPECT_TRUE(rows.actions.empty());
    rows.press(3, 20.0f, 230.0f);
    rows.release();
    EXPECT_EQ(rows.actions, (std::vector<RowAction>{{K::ToggleFad, 3}}));
    EXPECT_TRUE(drag_beyond_slop(RowDrag{1, 100.0f, RowDrag::Phase::Pressed, 1}, true, 106.5f));
    EXPECT_FALSE(drag_beyond_slop(RowDrag{1, 100.0f, RowDrag::Phase::Pressed, 1}, true, 106.0f));
    EXPECT_FALSE(drag_beyond_slop(RowDrag{1, 100.0f, RowDrag::Phase::Pressed, 1}, false, 200.0f));
}

TEST(PlaylistRows, VisibleRange) {
    struct Case {
        float top, bottom;
        size_t count;
        RowRange range;
    } cases[] = {
        {0.0f, 680.0f, 1000, {0, 11}},
        {700.0f, 1380.0f, 1000, {10, 22}},
        {0.0f, 680.0f, 3, {0, 3}},        // tall enough for 10: rows 0 to 2
        {67000.0f, 67680.0f, 1000, {985, 997}},
        {67500.0f, 68180.0f, 1000, {988, 1000}},  // the end keeps the length
        {0.0f, 680.0f, 0, {0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(visible_rows(c.top, c.bottom, 68.0f, c.count), c.range) << c.top;
    EXPECT_EQ(content_height(3, 68.0f, 4.0f), 200.0f);
    EXPECT_EQ(content_height(0, 68.0f, 4.0f), 0.0f);
}

// --- follow ----------------------------------------------------------------------

TEST(PlaylistFollow, TargetAndOffset) {
    EXPECT_EQ(follow_target(10, 12), 10u);
    EXPECT_EQ(follow_target(std::nullopt, 5), 5u);
    EXPECT_EQ(follow_target(std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(follow_offset(10, 68.0f), 9 * 68.0f);  // row 9 at the top
    EXPECT_EQ(follow_offset(0, 68.0f), 0.0f);
    EXPECT_EQ(follow_offset(5, 68.0f), 4 * 68.0f);
}

TEST(PlaylistFollow, ScrollAwayCountDownAndReturn) {
    uint64_t now = 1000 * kSecond;
    std::optional<uint64_t> away;
    ASSERT_TRUE(update_follow(true, away, now));
    // A touch that leaves the list where the target puts it (or within 2
    // points, or at the largest offset) keeps following.
    note_list_touch(away, now, true, 611.0f, 612.0f, 5000.0f);
    note_list_touch(away, now, true, 300.0f, 612.0f, 300.0f);
    EXPECT_FALSE(away);
    // The wheel moved it 40 points: scrolled away, count 30.
    note_list_touch(away, now, true, 572.0f, 612.0f, 5000.0f);
    ASSERT_EQ(away, now);
    EXPECT_FALSE(update_follow(true, away, now));
    EXPECT_EQ(follow_seconds_left(*away, now), 30u);
    now += 20 * kSecond + 1;
    EXPECT_FALSE(update_follow(true, away, now));
    EXPECT_EQ(follow_seconds_left(*away, now), 10u);
    // Another touch while away (the list no longer follows) restarts it.
    note_list_touch(away, now, false, 100.0f, 612.0f, 5000.0f);
    EXPECT_EQ(follow_seconds_left(*away, now), 30u);
    now += 30 * kSecond;
    EXPECT_FALSE(update_follow(true, away, now));  // exactly 30 s: still away
    EXPECT_EQ(follow_seconds_left(*away, now), 0u);
    now += 1;
    EXPECT_TRUE(update_follow(true, away, now));
    EXPECT_FALSE(away);
    // Follow off never follows; a pause set meanwhile still runs out.
    away = now;
    EXPECT_FALSE(update_follow(false, away, now + 10 * kSecond));
    EXPECT_TRUE(away);
    EXPECT_FALSE(update_follow(false, away, now + 31 * kSecond));
    EXPECT_FALSE(away);
}

TEST(PlaylistFollow, BarBlinksEveryHalfSecondUnlessHovered) {
    EXPECT_TRUE(countdown_bar_bright(false, 10.2));
    EXPECT_FALSE(countdown_bar_bright(false, 10.7));
    EXPECT_TRUE(countdown_bar_bright(false, 11.0));
    EXPECT_TRUE(countdown_bar_bright(true, 10.7));
}

// --- menus -------------------------------------------------------------------------

TEST(PlaylistMenu, EntriesAndWhenTheyAreEnabled) {
    using C = PlaylistMenuChoice;
    const auto closed = playlist_menu_entries(false, false, true);
    std::vector<std::string> labels;
    std::vector<bool> enabled;
    std::vector<C> choices;
    for (const auto& e : closed) {
        labels.push_back(e.label);
        enabled.push_back(e.enabled);
        choices.push_back(e.choice);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Open playlist…", "Files as playlist…", "Save playlist", "    Loop",
                                                "✔ Follow the track on air", "Show current", "Clear playlist"}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false, false, true, true, false}));
    EXPECT_EQ(choices, (std::vector<C>{C::OpenPlaylist, C::FilesAsPlaylist, C::SavePlaylist, C::ToggleLoop,
                                       C::ToggleFollow, C::ShowCurrent, C::ClearPlaylist}));
    EXPECT_TRUE(closed[3].separator_before);
    EXPECT_TRUE(closed[6].separator_before);

    const auto open = playlist_menu_entries(true, true, false);
    for (const auto& e : open) EXPECT_TRUE(e.enabled) << e.label;
    EXPECT_EQ(open[3].label, "✔ Loop");
    EXPECT_EQ(open[4].label, "    Follow the track on air");
}

TEST(PlaylistMenu, DeleteLabelKeepsFortyCharacters) {
    EXPECT_EQ(delete_row_label("News"), "Delete “News”");
    EXPECT_EQ(delete_row_label(std::string(60, 'a')), "Delete “" + std::string(40, 'a') + "”");
    // Characters, not bytes: 41 "é" (two bytes each) keep 40 whole ones.
    std::string accents;
    for (int i = 0; i < 41; ++i) accents += "é";
    EXPECT_EQ(delete_row_label(accents), "Delete “" + accents.substr(0, 80) + "”");
    EXPECT_EQ(delete_row_label(""), "Delete “”");
}

// The label is drawn as the row draws the title: right-to-left words in
// reading order within the left-to-right line, cut to forty characters of
// the stored title first.
TEST(PlaylistMenu, DeleteLabelShowsARightToLeftTitleInReadingOrder) {
    const std::string alef30 = [] {
        std::string s;
        for (int i = 0; i < 30; ++i) s += "א";
        return s;
    }();
    std::string bet10, bet20;
    for (int i = 0; i < 10; ++i) bet10 += "ב";
    bet20 = bet10 + bet10;
    const struct {
        const char* what;
        std::string title, label;
    } cases[] = {
        {"Hebrew", "חדשות הערב", "Delete “ברעה תושדח”"},
        {"Hebrew after Latin", "Kino — חדשות", "Delete “Kino — תושדח”"},
        {"Hebrew then digits", "שיר 2", "Delete “2 ריש”"},
        {"Arabic, joined", "نشرة", "Delete “ﺓﺮﺸﻧ”"},
        {"cut, then ordered", alef30 + bet20, "Delete “" + bet10 + alef30 + "”"},
        {"Latin as it is", "The Beatles — Help!", "Delete “The Beatles — Help!”"},
    };
    for (const auto& c : cases) EXPECT_EQ(delete_row_label(c.title), c.label) << c.what;
}

// --- menu actions ---------------------------------------------------------------------

TEST(PlaylistActions, SaveLoopFollowShowAndClear) {
    FrameRig rig;
    auto& s = rig.s();
    open_playlist(rig, playlist_of(4));
    playlist_action(s, PlaylistMenuChoice::SavePlaylist);
    EXPECT_EQ(s.player.playlist_error, "This playlist wasn't opened from a file");
    s.player.playlist->source = rig.dir.path() / "saved.m3u";
    s.player.playlist->format = playlist::PlaylistFormat::M3u;
    playlist_action(s, PlaylistMenuChoice::SavePlaylist);
    EXPECT_EQ(s.player.playlist_error, std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(rig.dir.path() / "saved.m3u"));

    playlist_action(s, PlaylistMenuChoice::ToggleLoop);
    EXPECT_TRUE(s.player.playlist->looping);
    playlist_action(s, PlaylistMenuChoice::ToggleLoop);
    EXPECT_FALSE(s.player.playlist->looping);

    playlist_action(s, PlaylistMenuChoice::ToggleFollow);
    EXPECT_FALSE(s.follow_on_air);
    s.scrolled_away_since = s.now_ns();
    playlist_action(s, PlaylistMenuChoice::ShowCurrent);
    EXPECT_TRUE(s.follow_on_air);
    EXPECT_EQ(s.scrolled_away_since, std::nullopt);
    playlist_action(s, std::nullopt);
    EXPECT_TRUE(s.follow_on_air);

    // Clear: the playing deck falls silent, a port keeps playing, a timed
    // start is cancelled, the selection and the error stay.
    play_on_deck(rig, 4, 48000 * 5, 1);
    play_on_deck(rig, 0, 48000 * 5);
    s.player.timed_start = {player::TimedStart::Kind::At, 3600};
    s.player.next_item = 2;
    s.player.detail_entry = 3;
    s.selection = app::Selection{"/a.wav", "A"};
    s.player.playlist_error = "earlier";
    playlist_action(s, PlaylistMenuChoice::ClearPlaylist);
    EXPECT_FALSE(s.player.playlist);
    EXPECT_FALSE(s.decks[4].sound);
    EXPECT_TRUE(s.decks[0].playing());
    EXPECT_EQ(s.player.next_item, std::nullopt);
    EXPECT_EQ(s.player.detail_entry, std::nullopt);
    EXPECT_EQ(s.player.timed_start, player::TimedStart{});
    EXPECT_TRUE(s.selection);
    EXPECT_EQ(s.player.playlist_error, "earlier");
    // Without a playlist, Save and Loop do nothing.
    playlist_action(s, PlaylistMenuChoice::SavePlaylist);
    playlist_action(s, PlaylistMenuChoice::ToggleLoop);
    EXPECT_EQ(s.player.playlist_error, "earlier");
}

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr const char* kLists = "/srv/vyr lists";

TEST(PlaylistActions, OpenAndFilesStartTheirDialogs) {
    FrameRig rig({.settings_text = std::string("path.playlist=   ") + kLists + "  \n"});
    auto& s = rig.s();
    const auto list = rig.dir.write("lists/evening.m3u", "/m/one.mp3\n/m/two.mp3\n");
    const auto args = rig.dir.path() / "zenity-args.txt";
    {
        FakeZenityOnPath zenity(list.string(), 0, args);
        playlist_action(s, PlaylistMenuChoice::OpenPlaylist);
        ASSERT_TRUE(wait_for_answer(rig.dialogs));
    }
    EXPECT_NE(read_all(args).find(std::string("--filename=") + kLists + "/\n"), std::string::npos) << read_all(args);
    rig.frame_and_reads();
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->name, "evening.m3u");

    {
        FakeZenityOnPath zenity("/m/a.mp3\n/m/b.mp3", 0, args);
        playlist_action(s, PlaylistMenuChoice::FilesAsPlaylist);
        ASSERT_TRUE(wait_for_answer(rig.dialogs));
    }
    EXPECT_NE(read_all(args).find("--multiple"), std::string::npos) << read_all(args);
    rig.frame();
    ASSERT_TRUE(s.player.playlist);
    EXPECT_EQ(s.player.playlist->name, "Selected files");
    EXPECT_EQ(s.player.playlist->items.size(), 2u);
}

TEST(PlaylistActions, AChoiceWhileAnotherDialogIsOpenIsDropped) {
    FrameRig rig;
    auto& s = rig.s();
    ASSERT_TRUE(rig.dialogs.try_open("port1"));
    playlist_action(s, PlaylistMenuChoice::OpenPlaylist);
    playlist_action(s, PlaylistMenuChoice::FilesAsPlaylist);
    rig.dialogs.post_result("port1", {});
    EXPECT_FALSE(rig.dialogs.is_dialog_open());
    EXPECT_EQ(rig.dialogs.take_dialog_result("playlist"), std::nullopt);
    EXPECT_EQ(rig.dialogs.take_dialog_result("files"), std::nullopt);
}

}  // namespace
}  // namespace vyr::test

namespace vyr::test {
namespace {

// A looping playlist comes round to the coming rows again within as many
// estimates as it has items; each row shows its first, soonest start.
TEST(PlaylistStartTimes, ARowComingRoundAgainKeepsItsSoonestStart) {
    FrameRig rig;
    auto& s = rig.s();
    auto pl = playlist_of(6, true);
    for (auto& it : pl.items) it.duration = 100.0;
    pl.items[0].state = playlist::ItemState::played();
    for (size_t r = 1; r < 3; ++r) pl.items[r].state = playlist::ItemState::failed("gone");
    open_playlist(rig, std::move(pl));
    s.player.playout_mode = player::PlayoutMode::Auto;
    play_on_deck(rig, 4, 48000 * 10, 3);
    s.player.playlist->items[3].state = playlist::ItemState::in_player(4);
    s.player.next_item = 4;
    auto ctx = app::player_context(s);
    const player::WallTime now{std::chrono::milliseconds(1'000'000)};
    // The chain: 4, 5, then round to 0, 3, 4, 5 again.
    ASSERT_EQ(player::estimate_start_times(ctx, now).size(), 6u);
    const int64_t left_ms = int64_t(player::deck_time_left(s.decks[4]) * 1000.0);

    player::StartChain chain;
    chain.update(ctx, now);
    views::StartTimes starts;
    views::estimate_visible_starts(starts, chain, ctx, 2, 6);
    EXPECT_EQ(starts.at(4), 1'000'000 + left_ms);
    EXPECT_EQ(starts.at(5), 1'000'000 + left_ms + 100'000);
    EXPECT_EQ(starts.at(3), 1'000'000 + left_ms + 300'000);  // after 4, 5 and 0
    EXPECT_FALSE(starts.has(2));
}

TEST(PlaylistStartTimes, OnlyTheRowsInViewAreLookedUp) {
    FrameRig rig;
    auto& s = rig.s();
    auto pl = playlist_of(50);
    for (auto& it : pl.items) it.duration = 60.0;
    open_playlist(rig, std::move(pl));
    s.player.playout_mode = player::PlayoutMode::Auto;
    play_on_deck(rig, 4, 48000 * 10, 0);
    s.player.next_item = 1;
    auto ctx = app::player_context(s);
    size_t visited = 0;
    player::for_each_start_estimate(ctx, player::WallTime{}, [&](const player::StartEstimate&) {
        return ++visited < 1000;
    });
    EXPECT_EQ(visited, 49u);
    player::StartChain chain;
    chain.update(ctx, player::WallTime{});
    views::StartTimes starts;
    views::estimate_visible_starts(starts, chain, ctx, 10, 20);
    EXPECT_TRUE(starts.has(10));
    EXPECT_TRUE(starts.has(19));
    EXPECT_EQ(starts.at(19) - starts.at(10), 9 * 60'000);
    EXPECT_FALSE(starts.has(20));
}

}  // namespace
}  // namespace vyr::test
