// The track detail window: its rows and texts as tables, and the window
// over the main window in headless frames (closing with its row, flipping
// the flags once per tick).
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/track_detail.h"

namespace vyr::views {
namespace {

using Rows = std::vector<std::pair<std::string, std::string>>;

// Each case starts from a fresh item for the same path and `f` changes it in place, so fields a
// case leaves alone keep the values `new_playlist_item` gives them.
playlist::PlaylistItem item_of(std::function<void(playlist::PlaylistItem&)> f) {
    playlist::PlaylistItem item = playlist::new_playlist_item("/music/Song.mp3");
    f(item);
    return item;
}

// Passing nullopt leaves that point unset, which is how a cue without points is made. The
// companion path is always filled in, yet no expected row below shows it.
playlist::CueInfo cue_of(std::optional<double> start, std::optional<double> out) {
    playlist::CueInfo c;
    c.auto_start_point = start;
    c.auto_out_point = out;
    c.companion_path = "/music/Song.VYR";
    return c;
}

// Rows are compared as an ordered list of label and text, so a row that is missing, extra or out
// of place fails as surely as a wrong text.
TEST(TrackDetail, Rows) {
    struct Case {
        const char* what;
        playlist::PlaylistItem item;
        Rows rows;
    };
    // Length drops the fraction while the start and out points keep milliseconds: 215.9 s reads
    // "3:35" in one row and "215.900 s" in the other. Without cue points the range runs from 0 to
    // the duration.
    const Case cases[] = {
        {"a plain m3u entry", item_of([](auto&) {}), {{"File", "/music/Song.mp3"}, {"State", "Waiting"}}},
        {"a duration and no cue data",
         item_of([](auto& i) { i.duration = 215.9; }),
         {{"File", "/music/Song.mp3"},
          {"Length", "3:35"},
          {"Start \xE2\x86\x92 out", "0.000 s \xE2\x86\x92 215.900 s"},
          {"State", "Waiting"}}},
        {"cue points and no duration yet",
         item_of([](auto& i) { i.cue = cue_of(1.2, 200.5); }),
         {{"File", "/music/Song.mp3"},
          {"Start \xE2\x86\x92 out", "1.200 s \xE2\x86\x92 200.500 s"},
          {"State", "Waiting"}}},
        {"everything",
         item_of([](auto& i) {
             i.kind = "MUSIC";
             i.sched = "07:30";
             i.duration = 61.0;
             // The cue is present but has neither point, so the out point must fall back to the 61
             // s duration. It has to be assigned before `intro` is written through it.
             i.cue = cue_of(std::nullopt, std::nullopt);
             i.cue->intro = 12.0;
             i.state = playlist::ItemState::in_player(5);
             i.played_start = "07:30:02";
             i.played_stop = "07:31:03";
         }),
         {{"File", "/music/Song.mp3"},
          {"Type", "MUSIC"},
          {"Scheduled", "07:30"},
          {"Length", "1:01"},
          {"Int / Dur", "0:12   " + player::playlist_item_text(item_of([](auto& i) {
                                         // The expected text is built by the playlist's own
                                         // formatter from an item with the same duration, cue and
                                         // intro, so this row must agree with what that function
                                         // gives.
                                         i.duration = 61.0;
                                         i.cue = cue_of(std::nullopt, std::nullopt);
                                         i.cue->intro = 12.0;
                                     })).second},
          {"Start \xE2\x86\x92 out", "0.000 s \xE2\x86\x92 61.000 s"},
          {"State", "In player 2"},
          {"Started", "07:30:02"},
          {"Stopped", "07:31:03"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(detail_rows(c.item), c.rows) << c.what;
}

TEST(TrackDetail, StateAndCompanionTexts) {
    using S = playlist::ItemState;
    EXPECT_EQ(item_state_text(S::waiting()), "Waiting");
    // The state's number is not the player's: 4, 5 and 6 are shown as players 1, 2 and 3.
    EXPECT_EQ(item_state_text(S::loading(4)), "Loading into player 1");
    EXPECT_EQ(item_state_text(S::in_player(6)), "In player 3");
    EXPECT_EQ(item_state_text(S::played()), "Played");
    EXPECT_EQ(item_state_text(S::skipped()), "Skipped");
    EXPECT_EQ(item_state_text(S::failed("Can't open x: gone")), "Couldn't be played: Can't open x: gone");
    EXPECT_EQ(item_state_text(S::note()), "Note");

    struct Case {
        const char* section;
        const char* value;
        const char* shown;
    };
    // Values under MARKERS, in whatever letter case, are milliseconds: 83456 is 83.456 s, shown as
    // 1:23, and a negative one shows 0:00. Text that is not a plain decimal number, such as "0x10"
    // or one with a leading space, stays as it is.
    const Case cases[] = {
        {"MARKERS", "83456", "83456  (1:23)"}, {"markers", "83456.9", "83456.9  (1:23)"},
        {"Markers", "-500", "-500  (0:00)"},   {"MARKERS", "soon", "soon"},
        {"INFO", "83456", "83456"},            {"MARKERS2", "83456", "83456"},
        {"MARKERS", "", ""},                   {"MARKERS", "0x10", "0x10"},
        {"MARKERS", " 5", " 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(companion_value_text(c.section, c.value), c.shown) << c.section << " " << c.value;
}

class TrackDetailWindow : public ::testing::Test {
protected:
    test::FrameRig rig;
    test::HeadlessGui gui{ImVec2(1600, 900)};

    app::AppState& s() { return rig.s(); }
    void draw() { gui.frame([&] { show_track_detail_window(s()); }); }

    // Where the window's check box labelled `label` is: probed by moving the
    // pointer down the window's left edge, where the boxes start, until the
    // box is hovered.
    std::optional<ImVec2> find_checkbox(const char* label) {
        // ImGui takes a window's ID from the part starting at "###", so the lookup works whatever
        // title is displayed. There is no window before its first frame.
        ImGuiWindow* w = ImGui::FindWindowByName("###edit_window");
        if (!w) return std::nullopt;
        const float x = w->Pos.x + ImGui::GetStyle().WindowPadding.x + 6.0f;
        for (float y = w->Pos.y; y < w->Pos.y + w->Size.y; y += 2.0f) {
            bool hovered = false;
            gui.mouse_at(ImVec2(x, y));
            // Each probe needs a whole frame, because ImGui works out the hovered ID while the
            // widgets are submitted. It is read inside the frame, after the window has been drawn.
            gui.frame([&] {
                show_track_detail_window(s());
                hovered = GImGui->HoveredId == w->GetID(label);
            });
            if (hovered) return ImVec2(x, y);
        }
        return std::nullopt;
    }
};

TEST_F(TrackDetailWindow, ClosesWhenItsRowIsGone) {
    test::open_playlist(rig, test::playlist_of(20));
    s().player.detail_entry = 12;
    draw();
    draw();
    EXPECT_TRUE(ImGui::FindWindowByName("###edit_window")->Active);
    EXPECT_EQ(s().player.detail_entry, 12u);
    test::open_playlist(rig, test::playlist_of(5));
    draw();
    EXPECT_FALSE(s().player.detail_entry);
    // Row 2 exists in the list of five, so here it is the missing playlist that closes the window.
    s().player.detail_entry = 2;
    s().player.playlist.reset();
    draw();
    EXPECT_FALSE(s().player.detail_entry);
}

TEST_F(TrackDetailWindow, TickingFadFlipsTheItemOnce) {
    test::open_playlist(rig, test::playlist_of(3));
    s().player.detail_entry = 1;
    draw();
    draw();
    const auto at = find_checkbox("Fad (fader / manual start)");
    ASSERT_TRUE(at);
    gui.click(*at, [&] { show_track_detail_window(s()); });
    EXPECT_TRUE(s().player.playlist->items[1].fad);
    EXPECT_FALSE(s().player.playlist->items[1].stop);
    EXPECT_FALSE(s().player.playlist->items[0].fad);
    // The pointer still rests on the box in these frames, but without a new click the flag must
    // hold.
    draw();
    draw();
    EXPECT_TRUE(s().player.playlist->items[1].fad);  // once per tick, not per frame
    gui.click(*at, [&] { show_track_detail_window(s()); });
    EXPECT_FALSE(s().player.playlist->items[1].fad);
    EXPECT_EQ(s().player.detail_entry, 1u);
}

}  // namespace
}  // namespace vyr::views
