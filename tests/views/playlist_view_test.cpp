// The playlist view in whole headless frames: pointer input injected, the
// frame drawn, then what it did to the application state. The pane fills a
// 1000 x 800 window at scale 1: the inner rectangle starts at (3, 3) and is
// 994 wide, the list starts at y = 27, rows are 64 high on a 68 pitch.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "main/deck_frames.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "support/audio_fixtures.h"
#include "main/new_app.h"
#include "support/drawn_glyphs.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "support/system_fonts.h"
#include "app/playlist_edit.h"
#include "player/estimates.h"
#include "player/playlist_scan.h"
#include "views/main_window.h"
#include "views/playlist/playlist_actions.h"
#include "views/playlist/row_actions.h"
#include "views/view_hooks.h"

namespace vyr::test {
namespace {

using playlist::ItemState;
constexpr float kListTop = 27.0f;
constexpr float kPitch = 68.0f;
constexpr float kTitleX = 500.0f;  // the title column
constexpr float kFadX = 20.0f;
constexpr float kDoneX = 950.0f;

struct ViewRig {
    FrameRig rig;
    app::AppState& s = rig.s();
    HeadlessGui gui{ImVec2(1000.0f, 800.0f)};

    explicit ViewRig(size_t items = 30) {
        if (items > 0) open_playlist(rig, playlist_of(items));
        s.player.next_item = 0;
    }
    void draw() {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 800));
        // As the main window does: no padding of its own, the look's
        // padding for the windows opened in it.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("##main", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        views::draw_playlist_view(s, views::Rect{ImVec2(0, 0), ImVec2(1000, 800)}, 1.0f, "left");
        ImGui::End();
    }
    HeadlessGui::Body body() {
        return [this] { draw(); };
    }
    // The middle of row `row` as it sits on screen now (no scroll unless said).
    static ImVec2 at(float x, size_t row, float scroll = 0.0f) {
        return ImVec2(x, kListTop + float(row) * kPitch + 32.0f - scroll);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) gui.frame(body());
    }
    void click(ImVec2 p, int which = 0) { gui.click(p, body(), which); }
    // The list's scroll offset after the last frame.
    float scroll() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string(w->Name).find("/list_") != std::string::npos) return w->Scroll.y;
        return -1.0f;
    }
    // The open popup's window (the row or pane menu), if any.
    ImGuiWindow* popup() {
        return GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack.back().Window : nullptr;
    }
    // Clicks the last entry of the open menu (it sits at the menu's bottom).
    void click_last_menu_entry() {
        ImGuiWindow* w = popup();
        ASSERT_NE(w, nullptr);
        click(ImVec2(w->Pos.x + 30.0f, w->Pos.y + w->Size.y - GImGui->Style.WindowPadding.y - 6.0f));
    }
    std::string path(size_t row) { return s.player.playlist->items[row].path; }
};

TEST(PlaylistViewFrames, ClickMakesNextAndDoubleClickStarts) {
    ViewRig v;
    v.frames(2);
    v.click(ViewRig::at(kTitleX, 2));
    EXPECT_EQ(v.s.player.next_item, 2u);
    // Following the next item, the list shows row 1 at the top once the
    // double-click time is over.
    v.frames(1);
    EXPECT_EQ(v.scroll(), 0.0f);
    v.frames(30);
    EXPECT_EQ(v.scroll(), kPitch);
    v.click(ViewRig::at(kTitleX, 3, kPitch));
    v.click(ViewRig::at(kTitleX, 3, kPitch));
    EXPECT_EQ(v.s.player.next_item, 3u);
    EXPECT_EQ(v.s.decks[4].playlist_item, 3u);  // loading to start when loaded
    EXPECT_TRUE(v.s.player.playlist->items[3].state.is(ItemState::Kind::Loading));
}

TEST(PlaylistViewFrames, ADoubleClickStartsTheRowItBeganOnWhileTheListFollows) {
    // The first click makes row 5 next, which moves the follow target; the
    // second click must still land on row 5.
    ViewRig v;
    v.frames(2);
    v.click(ViewRig::at(kTitleX, 5));
    v.click(ViewRig::at(kTitleX, 5));
    EXPECT_EQ(v.s.player.next_item, 5u);
    EXPECT_EQ(v.s.decks[4].playlist_item, 5u);
}

TEST(PlaylistViewFrames, ButtonsOfARow) {
    ViewRig v;
    v.frames(2);
    v.click(ViewRig::at(200.0f, 1));  // stop button
    EXPECT_TRUE(v.s.player.playlist->items[1].stop);
    v.click(ViewRig::at(870.0f, 4));  // edit button
    EXPECT_EQ(v.s.player.detail_entry, 4u);
    v.s.player.playlist->items[2].state = ItemState::played();
    v.click(ViewRig::at(kDoneX, 2));  // done mark off again
    EXPECT_TRUE(v.s.player.playlist->items[2].state.is(ItemState::Kind::Waiting));
}

TEST(PlaylistViewFrames, RightClickMenuDeletesTheRow) {
    ViewRig v;
    v.frames(2);
    const auto third = v.path(3);
    v.click(ViewRig::at(kTitleX, 2), 1);
    ASSERT_NE(v.popup(), nullptr);
    v.click_last_menu_entry();  // "Delete “item2”"
    EXPECT_EQ(v.s.player.playlist->items.size(), 29u);
    EXPECT_EQ(v.path(2), third);
    EXPECT_EQ(v.popup(), nullptr);
}

// The row menu in the program's look and fonts shows every entry whole:
// no glyph of it, the descenders of its last entry ("р", "_", "y") least
// of all, is cut by the menu's edge.
TEST(PlaylistViewFrames, TheRowMenuShowsItsLastEntryWhole) {
    ViewRig v;
    test::SystemFonts fonts;
    ASSERT_TRUE(fonts.installed()) << "no scalable system font";
    app::apply_dark_look(ImGui::GetStyle());
    v.s.player.playlist->items[2].title = "Гори\u0440 jump_y";
    v.frames(2);
    fonts.between_frames();
    v.click(ViewRig::at(kTitleX, 2), 1);
    for (int i = 0; i < 3; ++i) {
        fonts.between_frames();
        v.frames(1);
    }
    ImGuiWindow* menu = v.popup();
    ASSERT_NE(menu, nullptr);
    const ImDrawList* list = menu->DrawList;
    int seen = 0;
    float lowest = 0.0f;
    std::string cut;
    for (const test::DrawnGlyph& g : test::drawn_glyphs()) {
        if (g.list != list) continue;
        ++seen;
        lowest = std::max(lowest, g.max.y);
        if (g.cut() || g.max.y > menu->InnerClipRect.Max.y)
            cut += std::to_string(int(g.codepoint)) + " to y " + std::to_string(g.max.y) + "; ";
    }
    EXPECT_GT(seen, 40) << "the menu drew next to no text";
    EXPECT_TRUE(cut.empty()) << "cut by the menu's edge at y " << menu->InnerClipRect.Max.y << ": " << cut;
    EXPECT_GT(lowest, menu->Pos.y + menu->Size.y * 0.8f) << "the last entry's glyphs were read";
}

// Esc closes the row menu first and backs out of nothing else; the next Esc
// takes the first back-out step (the selection), and Shift+Esc stops
// everything even with a menu open.
TEST(PlaylistViewFrames, EscClosesTheRowMenuBeforeAnyOtherStep) {
    ViewRig v;
    v.frames(2);
    const auto esc_frame = [&](bool shift) {
        v.rig.host.press(frame::Key::Escape, shift);
        v.gui.frame([&] {
            frame::handle_keys(v.s, v.rig.host);
            v.draw();
        });
    };
    v.s.selection = app::Selection{"/x/jingle.wav", "Jingle"};
    v.click(ViewRig::at(kTitleX, 2), 1);
    ASSERT_NE(v.popup(), nullptr);
    v.gui.mouse_away();
    esc_frame(false);
    EXPECT_EQ(v.popup(), nullptr) << "Esc closes the menu";
    EXPECT_TRUE(v.s.selection) << "and is spent on it";
    v.frames(1);
    EXPECT_EQ(v.popup(), nullptr) << "the menu stays closed";
    esc_frame(false);
    EXPECT_FALSE(v.s.selection) << "the next Esc backs out one step";

    v.s.selection = app::Selection{"/x/jingle.wav", "Jingle"};
    v.click(ViewRig::at(kTitleX, 3), 1);
    ASSERT_NE(v.popup(), nullptr);
    v.gui.mouse_away();
    esc_frame(true);
    EXPECT_TRUE(v.s.held_by_stop_all[0]) << "Shift+Esc stops everything at once";
}

TEST(PlaylistViewFrames, RightClickInTheDoneCellMarksTheRowsAbove) {
    ViewRig v;
    v.frames(2);
    v.click(ViewRig::at(kDoneX, 3), 1);
    EXPECT_EQ(v.popup(), nullptr);
    for (size_t r = 0; r < 5; ++r)
        EXPECT_EQ(v.s.player.playlist->items[r].state.is(ItemState::Kind::Played), r < 3) << r;
    EXPECT_EQ(v.s.player.next_item, 3u);
}

// The pointer resting on a row shows its path, or a failed row's error;
// moved away, the hover text goes. Frames of a tenth of a second each.
TEST(PlaylistViewFrames, ARowsHoverTextShowsWhileThePointerRests) {
    ViewRig v;
    v.s.player.playlist->items[3].state = ItemState::failed("Can't_open_item3.wav");
    v.s.player.playlist->items[5].state = ItemState::note();
    v.frames(2);
    v.gui.frame_time(0.1f);
    const struct {
        size_t row;
        std::string shown;  // spaces read as nothing
    } cases[] = {{1, "/nowhere/item1.wav"}, {3, "Can't_open_item3.wav"}, {5, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        v.gui.mouse_at(ViewRig::at(kTitleX, c.row));
        v.frames(10);
        EXPECT_EQ(test::tooltip_text(), c.shown);
    }
    v.gui.mouse_away();
    v.frames(2);
    EXPECT_EQ(test::tooltip_text(), "");
}

// A played row started again plays on air: "ON AIR" under its title in
// the on-air red, and no tick in its Done cell while it sounds.
TEST(PlaylistViewFrames, APlayedRowStartedAgainShowsOnAir) {
    ViewRig v(4);
    auto& items = v.s.player.playlist->items;
    items[2].state = ItemState::played();
    items[2].played_start = "09:00:00";
    items[1].state = ItemState::played();
    play_on_deck(v.rig, 4, 48000 * 10, 2);
    v.frames(2);
    EXPECT_EQ(test::drawn_text_anywhere(IM_COL32(255, 90, 90, 255)).text, "ONAIR");
    const ImU32 tick = IM_COL32(60, 200, 60, 255);
    // The list may follow the row on air: the rows as they sit now.
    const float top = kListTop - v.scroll();
    const auto row_band = [&](size_t row) {
        return std::pair(ImVec2(900.0f, top + float(row) * kPitch), ImVec2(1000.0f, top + float(row + 1) * kPitch));
    };
    const auto [on_min, on_max] = row_band(2);
    EXPECT_EQ(v.gui.count_vertices(tick, on_min, on_max), 0) << "the row on air keeps its tick";
    const auto [done_min, done_max] = row_band(1);
    EXPECT_GT(v.gui.count_vertices(tick, done_min, done_max), 0) << "the row played before it lost its tick";
}

TEST(PlaylistViewFrames, LongTouchOpensTheRowMenuWithoutAClick) {
    ViewRig v;
    v.frames(2);
    v.gui.frame_time(0.1f);
    v.gui.mouse_at(ViewRig::at(kTitleX, 4));
    v.gui.button(0, true);
    v.frames(7);  // held 0.6 s without moving
    ASSERT_NE(v.popup(), nullptr);
    v.gui.button(0, false);
    v.frames(1);
    EXPECT_EQ(v.s.player.next_item, 0u);  // the release made no click
    EXPECT_NE(v.popup(), nullptr);
}

TEST(PlaylistViewFrames, FadHandleTapTogglesAndDragMoves) {
    ViewRig v;
    v.frames(2);
    v.click(ViewRig::at(kFadX, 1));
    EXPECT_TRUE(v.s.player.playlist->items[1].fad);

    const auto moved = v.path(2);
    // From row 2 to the lower half of row 5: the item lands after row 5.
    v.gui.drag(ViewRig::at(kFadX, 2), ImVec2(kFadX, kListTop + 5 * kPitch + 50.0f), 6, v.body());
    EXPECT_EQ(v.path(5), moved);
    EXPECT_FALSE(v.s.row_drag.under_way());
    // The drag paused following; the list itself did not scroll with it.
    EXPECT_TRUE(v.s.scrolled_away_since);
    EXPECT_EQ(v.scroll(), 0.0f);
}

TEST(PlaylistViewFrames, WheelScrollsAwayAndTheBarBringsTheListBack) {
    ViewRig v(60);
    v.s.player.next_item = 10;
    v.frames(3);
    EXPECT_EQ(v.scroll(), 9 * kPitch);  // row 9 at the top
    v.gui.mouse_at(ViewRig::at(kTitleX, 3));
    v.gui.io().MouseWheel = -3.0f;
    v.frames(1);
    v.gui.io().MouseWheel = 0.0f;
    v.frames(2);
    ASSERT_TRUE(v.s.scrolled_away_since);
    EXPECT_GT(v.scroll(), 9 * kPitch + 2.0f);
    // A tap on the countdown bar (the bottom 34 points) returns at once.
    v.click(ImVec2(kTitleX, 780.0f));
    EXPECT_FALSE(v.s.scrolled_away_since);
    v.frames(30);
    EXPECT_EQ(v.scroll(), 9 * kPitch);
    EXPECT_EQ(v.s.player.next_item, 10u);  // the tap reached no row
}

TEST(PlaylistViewFrames, ATapOnARowWhileFollowingKeepsFollowing) {
    ViewRig v(60);
    v.s.player.next_item = 10;
    v.frames(3);
    v.click(ViewRig::at(kTitleX, 12, v.scroll()));
    EXPECT_EQ(v.s.player.next_item, 12u);
    EXPECT_FALSE(v.s.scrolled_away_since);
}

TEST(PlaylistViewFrames, AHeldSelectionInsertsBeforeARowOrAppends) {
    ViewRig v(3);
    v.frames(2);
    v.s.env.scan = [](const std::string&) {
        player::ScanOutcome out;
        out.probe = std::optional<double>(5.0);
        return out;
    };
    v.s.selection = app::Selection{"/jingles/a.wav", "Jingle A"};
    v.click(ViewRig::at(kFadX, 1));  // even on the Fad cell: no drag, an insert
    EXPECT_EQ(v.path(1), "/jingles/a.wav");
    EXPECT_FALSE(v.s.selection);
    EXPECT_FALSE(v.s.player.playlist->items[2].fad);

    v.s.selection = app::Selection{"/jingles/b.wav", "Jingle B"};
    v.click(ImVec2(kTitleX, 600.0f));  // below the last row
    EXPECT_EQ(v.s.player.playlist->items.back().path, "/jingles/b.wav");
    EXPECT_EQ(v.s.player.playlist->items.size(), 5u);
}

TEST(PlaylistViewFrames, PaneMenuWithoutAPlaylist) {
    ViewRig v(0);
    v.frames(2);
    v.click(ImVec2(400.0f, 400.0f), 1);
    ImGuiWindow* menu = v.popup();
    ASSERT_NE(menu, nullptr);
    // "Clear playlist" is disabled: a click on it does nothing.
    v.click_last_menu_entry();
    EXPECT_FALSE(v.s.player.playlist);
}

// The rows' start estimates are kept from frame to frame and worked out
// again only after a change. Every way the presenter, the frame loop or a
// worker changes what the chain of starts depends on must start a new
// walk, and its estimates must be those a fresh walk gives; frames with
// no change walk nothing.
TEST(PlaylistViewFrames, EveryEditWalksTheStartEstimatesAgainAndNothingElseDoes) {
    using Edit = std::function<void(ViewRig&)>;
    using K = views::RowActionKind;
    auto row_action = [](K kind, size_t row, size_t to = 0) {
        return Edit([=](ViewRig& v) { views::apply_row_action(v.s, views::RowAction{kind, row, to}); });
    };
    struct Case {
        const char* name;
        Edit edit;
    } cases[] = {
        {"Fad flag", row_action(K::ToggleFad, 9)},
        {"Stop flag", row_action(K::ToggleStop, 9)},
        {"done mark", row_action(K::ToggleDone, 9)},
        {"marked done above", row_action(K::DoneAbove, 3)},
        {"made next", row_action(K::MakeNext, 12)},
        {"moved", row_action(K::MoveRow, 12, 20)},
        {"deleted", row_action(K::DeleteRow, 12)},
        {"inserted",
         [](ViewRig& v) { app::insert_playlist_item(v.s, 12, playlist::new_playlist_item("/m/new.wav")); }},
        {"loop off", [](ViewRig& v) { views::playlist_action(v.s, views::PlaylistMenuChoice::ToggleLoop); }},
        {"mode", [](ViewRig& v) { v.s.player.playout_mode = player::PlayoutMode::LiveAssist; }},
        {"length from a scan",
         [](ViewRig& v) {
             player::ItemScanResult r;
             r.generation = v.s.player.playlist_generation;
             r.index = 14;
             r.probe = std::optional<double>(75.0);
             v.s.player.playlist->items[14].duration.reset();
             player::apply_scan_result(v.s.player, std::move(r));
         }},
        {"cue edited", [](ViewRig& v) { v.s.player.playlist->items[14].cue.emplace().auto_out_point = 20.0; }},
        {"the next item started by hand", row_action(K::StartAt, 6)},
        {"the item on air ends",
         [](ViewRig& v) {
             v.s.decks[4].control()->request_stop();
             v.rig.advance(20);
         }},
        {"the playlist put in place of itself",
         [](ViewRig& v) { v.s.player.playlist = playlist::Playlist(*v.s.player.playlist); }},
    };
    const auto sound = make_audio({.format = AudioFormat::Wav, .seconds = 0.5, .rate = 48000});
    ASSERT_FALSE(sound.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewRig v(0);
        auto pl = playlist_of(30, true);
        for (auto& it : pl.items) {
            it.path = sound.string();
            it.duration = 60.0;
        }
        pl.items[2].state = ItemState::played();
        open_playlist(v.rig, std::move(pl));
        v.s.player.playout_mode = player::PlayoutMode::Auto;
        play_on_deck(v.rig, 4, 48000 * 30, 5);
        v.s.player.playlist->items[5].state = ItemState::in_player(4);
        v.s.player.next_item = 6;
        // A whole frame: the frame loop's steps, then the whole main window
        // with the playlist in its left pane (the info panel reads the
        // playlist every frame too). The next items' loads are waited for,
        // so they land in known frames.
        auto frame = [&] {
            settle_loads(v.rig);
            v.rig.frame();
            v.gui.frame([&] { views::draw_main_window(v.s); });
        };
        for (int i = 0; i < 3; ++i) frame();
        const uint64_t walks = v.s.start_chain.walks();
        for (int i = 0; i < 5; ++i) frame();
        EXPECT_EQ(v.s.start_chain.walks(), walks) << "frames without a change walked the chain again";

        c.edit(v);
        frame();
        EXPECT_GT(v.s.start_chain.walks(), walks) << "the edit went unseen";
        frame();  // loads of a new next item, started by the edit's frame, come in
        // The kept estimates are those of a fresh walk.
        auto ctx = app::player_context(v.s);
        player::StartChain fresh;
        fresh.update(ctx, player::WallTime{std::chrono::milliseconds(v.s.unix_ns() / 1'000'000)});
        v.s.start_chain.reach(ctx, 0, SIZE_MAX);
        fresh.reach(ctx, 0, SIZE_MAX);
        for (size_t row = 0; row < v.s.player.playlist->items.size(); ++row)
            EXPECT_EQ(v.s.start_chain.start_of(row), fresh.start_of(row)) << "row " << row;
        const uint64_t after = v.s.start_chain.walks();
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(v.s.start_chain.walks(), after) << "frames after the edit kept walking";
    }
}

}  // namespace
}  // namespace vyr::test
