// The whole main window in headless ImGui frames over a real application
// state on the test audio device: pointer input at the places the layout
// gives, and what the frame did to the decks, the lists and the panes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "main/deck_frames.h"
#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/main_layout.h"
#include "views/main_window.h"
#include "views/nav_strip.h"
#include "views/ports/port_frame.h"
#include "views/ports/ports_strip.h"
#include "views/ports/waveform_strip.h"

namespace vyr::views {
namespace {

using test::flat_sound;
using test::put_sound;

ImVec2 centre(const Rect& r) { return ImVec2((r.min.x + r.max.x) / 2.0f, (r.min.y + r.max.y) / 2.0f); }
ImVec2 at_share(const Rect& r, float share) { return ImVec2(r.min.x + share * r.width(), (r.min.y + r.max.y) / 2.0f); }

class MainWindow : public ::testing::Test {
protected:
    test::FrameRig rig;
    test::HeadlessGui gui{ImVec2(1600, 900)};

    app::AppState& s() { return rig.s(); }
    // One frame's drawing, for the helpers that run frames themselves.
    std::function<void()> body() {
        return [this] { draw_main_window(s()); };
    }
    void draw() { gui.frame(body()); }
    MainLayout layout() {
        return main_layout({ImVec2(0, 0), ImVec2(1600, 900)}, longest_port_list(s()), s().settings.clock_bar);
    }
    PortFrameGeometry port(size_t p) {
        const MainLayout l = layout();
        return port_frame_geometry(l.port_frames[p], l.m.s, l.list_strip);
    }
    // The strip a port's waveform box shows.
    Rect strip(size_t p) { return shrink(port(p).wave_box, 3.0f * layout().m.s); }
    void click(ImVec2 at, int which = 0) {
        draw();  // the pointer arrives before the press, as a real one does
        gui.mouse_at(at);
        draw();
        gui.click(at, body(), which);
    }
    engine::PlayControl& control(size_t deck) { return *s().decks[deck].control(); }

    void SetUp() override { draw(); }
};

TEST_F(MainWindow, PlayOnPort2StartsDeck1AndNothingElse) {
    put_sound(rig, 1, flat_sound(48000 * 5));
    put_sound(rig, 2, flat_sound(48000 * 5));
    click(centre(port(1).play));
    rig.advance(20);
    EXPECT_TRUE(s().decks[1].playing());
    EXPECT_FALSE(s().decks[2].playing());
    // An empty port's Play does nothing; its Seq still toggles.
    click(centre(port(0).play));
    EXPECT_FALSE(s().decks[0].sound);
    click(centre(port(0).buttons[2]));
    EXPECT_TRUE(s().port_seq_flags[0]);
}

TEST_F(MainWindow, TheDisabledAreaTakesNoClick) {
    put_sound(rig, 0, flat_sound(48000 * 5));
    for (int how = 0; how < 2; ++how) {
        SCOPED_TRACE(how == 0 ? "configuration window open" : "import waiting for its confirmation");
        if (how == 0) s().config.emplace().shown_last_frame = true;
        else s().pending_box_import.emplace();
        click(centre(port(0).play));
        click(centre(port(0).buttons[2]));
        click(at_share(layout().nav_cells[2], 0.25f));  // Database into the left pane
        click(centre(layout().nav_cells[4]));           // the mode
        rig.advance(20);
        EXPECT_FALSE(s().decks[0].playing());
        EXPECT_FALSE(s().port_seq_flags[0]);
        EXPECT_EQ(s().left_pane, app::PaneKind::Playlist);
        EXPECT_EQ(s().player.playout_mode, player::PlayoutMode::LiveAssist);
        s().config.reset();
        s().pending_box_import.reset();
    }
    // A configuration copy is drawn by the window itself from its first
    // frame on: it marks itself on screen and its backdrop takes the click.
    s().config.emplace();
    click(centre(port(0).buttons[2]));
    ASSERT_TRUE(s().config);
    EXPECT_TRUE(s().config->on_screen);
    EXPECT_FALSE(s().port_seq_flags[0]);
    s().config.reset();
    // Enabled again, the same click plays.
    click(centre(port(0).play));
    rig.advance(20);
    EXPECT_TRUE(s().decks[0].playing());
}

TEST_F(MainWindow, ADragOnTheWaveformSeeksAClickDoesNot) {
    put_sound(rig, 0, flat_sound(48000 * 10));
    draw();
    const Rect st = strip(0);
    const uint64_t frames = s().decks[0].sound->frames;

    // A click leaves a stopped port where it was.
    click(at_share(st, 0.5f));
    EXPECT_EQ(control(0).position.load(), 0u);
    EXPECT_EQ(control(0).seek_target.load(), engine::kNoFrame);

    // A drag on a stopped port moves the shown position and the cue point.
    gui.drag(at_share(st, 0.2f), at_share(st, 0.6f), 4, body());
    const uint64_t cued = control(0).position.load();
    EXPECT_NEAR(double(cued), 0.6 * double(frames), double(frames) / st.width());
    EXPECT_EQ(control(0).seek_target.load(), int64_t(cued));
    // Play starts there.
    click(centre(port(0).play));
    rig.advance(20);
    ASSERT_TRUE(s().decks[0].playing());
    EXPECT_GE(control(0).position.load(), cued);

    // Past the right end while playing: a live seek to the last frame.
    gui.drag(at_share(st, 0.3f), ImVec2(st.max.x + 200, st.min.y - 50), 4, body());
    EXPECT_EQ(control(0).seek_request.load(), int64_t(frames - 1));
}

TEST_F(MainWindow, AnEndedPortIsNotSeekedAndCueMakesItReady) {
    put_sound(rig, 0, flat_sound(48000 * 4));
    s().decks[0].ended = true;
    control(0).position.store(48000 * 4);
    draw();
    const Rect st = strip(0);
    gui.drag(at_share(st, 0.2f), at_share(st, 0.7f), 4, body());
    EXPECT_EQ(control(0).seek_target.load(), engine::kNoFrame);
    // Play does nothing on an ENDED port.
    click(centre(port(0).play));
    rig.advance(20);
    EXPECT_FALSE(s().decks[0].playing());
    // Cue: the port is READY again, rewound, and plays from the start.
    click(centre(port(0).buttons[1]));
    EXPECT_FALSE(s().decks[0].ended);
    EXPECT_EQ(port_look(port_facts(s().decks[0]), {}).state_word, "READY");
    rig.frame();
    EXPECT_EQ(control(0).position.load(), 0u);
    EXPECT_FALSE(s().decks[0].ended);
    click(centre(port(0).play));
    rig.advance(20);
    EXPECT_TRUE(s().decks[0].playing());
}

TEST_F(MainWindow, CueWhilePlayingComesBackReadyFadeWithNoFadeTimeAsksForOneMs) {
    put_sound(rig, 0, flat_sound(48000 * 10));
    s().fade_ms = 0;
    click(centre(port(0).play));
    rig.frame();
    ASSERT_TRUE(s().decks[0].playing());
    click(centre(port(0).buttons[3]));
    EXPECT_EQ(control(0).fade_request.load(), 1u);
    control(0).fade_request.store(0);
    click(centre(port(0).buttons[1]));
    EXPECT_TRUE(s().decks[0].cue_again);
    rig.frame();
    rig.frame();
    EXPECT_FALSE(s().decks[0].playing());
    EXPECT_FALSE(s().decks[0].ended);
}

TEST_F(MainWindow, AHeldSelectionGoesOntoTheTappedPort) {
    s().selection = app::Selection{(rig.dir / "one.wav").string(), "one"};
    // The Play button still plays; the frame and the display take the file.
    put_sound(rig, 2, flat_sound(48000 * 5));
    click(centre(port(2).play));
    rig.advance(20);
    EXPECT_TRUE(s().decks[2].playing());
    ASSERT_TRUE(s().selection);

    click(centre(port(0).display));
    EXPECT_FALSE(s().selection);
    EXPECT_TRUE(s().decks[0].loading);  // an idle port loads it at once
    // A second click on the display with nothing held does nothing.
    click(centre(port(0).display));
    EXPECT_TRUE(s().decks[0].loading);

    // A click on the frame's own face, here below its title.
    s().selection = app::Selection{"/x/two.wav", "two"};
    const Rect frame = layout().port_frames[1];
    click(ImVec2(frame.min.x + 0.8f * frame.width(), port(1).title_y));
    EXPECT_FALSE(s().selection);
    EXPECT_TRUE(s().decks[1].loading);
}

TEST_F(MainWindow, AFullPortSaysSoOnTheStatusLine) {
    put_sound(rig, 0, flat_sound(48000 * 5));
    for (int i = 0; i < 7; ++i) s().ports.lists[0].push_back({"/x/" + std::to_string(i) + ".wav", "t"});
    s().selection = app::Selection{"/x/eight.wav", "eight"};
    click(centre(port(0).display));
    ASSERT_TRUE(s().status_message);
    EXPECT_EQ(s().status_message->text, "Port 1 has 8 items already");
    EXPECT_EQ(s().box_notice, "Port 1 has 8 items already");
    EXPECT_EQ(s().ports.lists[0].size(), 7u);

    // The same from the port's file dialog.
    s().status_message.reset();
    rig.dialogs.try_open("port0");
    rig.dialogs.post_result("port0", {"/x/a.wav", "/x/b.wav"});
    frame::take_dialog_results(s());
    ASSERT_TRUE(s().status_message);
    EXPECT_EQ(s().status_message->text, "Port 1 has 8 items already");
}

TEST_F(MainWindow, ListRowsMoveAndRemoveEntries) {
    put_sound(rig, 0, flat_sound(48000 * 5));
    for (const char* t : {"a", "b", "c"}) s().ports.lists[0].push_back({std::string("/x/") + t + ".wav", t});
    draw();
    const MainLayout l = layout();
    const float sc = l.m.s;
    const Rect frame = l.port_frames[0];
    const float box_left = frame.min.x + 10 * sc, box_right = frame.max.x - 10 * sc;
    const float box_top = frame.min.y + frame.height() - l.list_strip;
    auto row = [&](size_t i) { return ImVec2((box_left + box_right - 24 * sc) / 2, box_top + 2 * sc + i * 24 * sc + 11 * sc); };
    auto remove_cell = [&](size_t i) { return ImVec2(box_right - 24 * sc + 11 * sc, box_top + 2 * sc + i * 24 * sc + 11 * sc); };
    auto titles = [&] {
        std::string out;
        for (const auto& e : portlist::port_list_entries(s().ports, 0)) out += e.title;
        return out;
    };

    click(row(0));  // the head: nothing
    EXPECT_EQ(titles(), "abc");
    click(row(2));
    EXPECT_EQ(titles(), "cab");
    click(remove_cell(1));
    EXPECT_EQ(titles(), "cb");
    // End takes the head without starting it; with nothing left, End empties.
    click(centre(port(0).buttons[0]));
    EXPECT_EQ(titles(), "b");
    EXPECT_FALSE(s().decks[0].playing());
    EXPECT_EQ(s().decks[0].path, std::filesystem::path("/x/c.wav"));
}

TEST_F(MainWindow, EjectFromThePortMenu) {
    put_sound(rig, 3, flat_sound(48000 * 5));
    const ImVec2 at = centre(port(3).display);
    click(at, 1);  // the menu opens at the pointer
    draw();
    draw();
    // "Eject" is the menu's second row, below "Load files…".
    const float row = ImGui::GetFontSize() + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 eject(at.x + 30, at.y + ImGui::GetStyle().WindowPadding.y + row * 1.5f);
    click(eject);
    EXPECT_FALSE(s().decks[3].sound);
}

TEST_F(MainWindow, NavHalvesSwapPanesAndTheModeSteps) {
    const MainLayout l = layout();
    // Left half of "Button Box" while it shows on the right: the panes swap.
    click(at_share(l.nav_cells[1], 0.25f));
    EXPECT_EQ(s().left_pane, app::PaneKind::ButtonBox);
    EXPECT_EQ(s().right_pane, app::PaneKind::Playlist);
    // The right half of what already shows on the right changes nothing.
    click(at_share(l.nav_cells[0], 0.75f));
    EXPECT_EQ(s().left_pane, app::PaneKind::ButtonBox);
    EXPECT_EQ(s().right_pane, app::PaneKind::Playlist);
    // On the middle line (ImGui floors pointer positions, so the first
    // whole pixel at or right of it): the right pane.
    click(ImVec2(std::ceil(centre(l.nav_cells[3]).x), centre(l.nav_cells[3]).y));
    EXPECT_EQ(s().right_pane, app::PaneKind::Production);
    // Between two cells: nothing.
    click(ImVec2(l.nav_cells[2].max.x + 2, centre(l.nav_cells[2]).y));
    EXPECT_EQ(s().left_pane, app::PaneKind::ButtonBox);
    EXPECT_EQ(s().right_pane, app::PaneKind::Production);

    const player::PlayoutMode seen[] = {player::PlayoutMode::Auto, player::PlayoutMode::Manual,
                                        player::PlayoutMode::LiveAssist};
    for (auto expected : seen) {
        click(centre(l.nav_cells[4]));
        EXPECT_EQ(s().player.playout_mode, expected);
    }
}

TEST(NavStrip, Decisions) {
    using app::PaneKind;
    struct Case {
        Panes before;
        NavSide side;
        PaneKind kind;
        Panes after;
    };
    const Case cases[] = {
        {{PaneKind::Playlist, PaneKind::ButtonBox}, NavSide::Left, PaneKind::ButtonBox,
         {PaneKind::ButtonBox, PaneKind::Playlist}},
        {{PaneKind::Playlist, PaneKind::ButtonBox}, NavSide::Right, PaneKind::ButtonBox,
         {PaneKind::Playlist, PaneKind::ButtonBox}},
        {{PaneKind::Playlist, PaneKind::ButtonBox}, NavSide::Right, PaneKind::Playlist,
         {PaneKind::ButtonBox, PaneKind::Playlist}},
        {{PaneKind::Playlist, PaneKind::ButtonBox}, NavSide::Left, PaneKind::Database,
         {PaneKind::Database, PaneKind::ButtonBox}},
        {{PaneKind::Production, PaneKind::Production}, NavSide::Left, PaneKind::Production,
         {PaneKind::Production, PaneKind::Production}},
    };
    for (const auto& c : cases) EXPECT_EQ(press_view(c.before, c.side, c.kind), c.after);

    const Rect cell{ImVec2(100, 0), ImVec2(200, 40)};
    EXPECT_EQ(nav_side(cell, 149.9f), NavSide::Left);
    EXPECT_EQ(nav_side(cell, 150.0f), NavSide::Right);
    EXPECT_EQ(step_mode(player::PlayoutMode::Auto), player::PlayoutMode::Manual);
    EXPECT_EQ(step_mode(player::PlayoutMode::Manual), player::PlayoutMode::LiveAssist);
    EXPECT_EQ(step_mode(player::PlayoutMode::LiveAssist), player::PlayoutMode::Auto);
    EXPECT_EQ(mode_tone(player::PlayoutMode::Auto), Tone(ToneKind::Green));
    EXPECT_EQ(mode_tone(player::PlayoutMode::LiveAssist), Tone(ToneKind::Blue));
    EXPECT_EQ(mode_tone(player::PlayoutMode::Manual), Tone(ToneKind::Red));
}

}  // namespace
}  // namespace vyr::views

namespace vyr::views {
namespace {

// The share of the window's area that the filled triangles of `list`, taken
// as rectangles in pairs as ImGui emits them, cover at most in one piece.
double largest_fill_share(const ImDrawList& list, ImVec2 display) {
    double largest = 0;
    for (const auto& cmd : list.CmdBuffer)
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
            for (unsigned k = 0; k < 3; ++k) {
                const ImVec2 p = list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + i + k]].pos;
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            largest = std::max(largest, double(x1 - x0) * double(y1 - y0) / (double(display.x) * display.y));
        }
    return largest;
}

// The black ground is the frame's clear colour: a fill of the whole window
// on top would be shaded pixel by pixel every frame for nothing, and on a
// software renderer cost about a third of the frame. Stopped and playing;
// only the dimming of a disabled window lies over all of it, on purpose.
TEST_F(MainWindow, NoFillCoversTheWholeWindow) {
    test::open_playlist(rig, test::playlist_of(20));
    auto largest = [&] {
        draw();
        double out = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l)
            if (std::string_view(data->CmdLists[l]->_OwnerName) != "##main_dim")
                out = std::max(out, largest_fill_share(*data->CmdLists[l], ImVec2(1600, 900)));
        return out;
    };
    EXPECT_LT(largest(), 0.5) << "stopped";
    test::play_on_deck(rig, engine::kFirstPlaylistDeck, size_t(48000) * 60, 0);
    EXPECT_LT(largest(), 0.5) << "playing";
}

}  // namespace
}  // namespace vyr::views
