// The Button Box pane: its decisions as tables, and whole ImGui frames run
// headless with injected pointer input, checking what a frame did to the
// application state.
#include <gtest/gtest.h>
#include <imgui.h>

#include "main/deck_frames.h"
#include "support/drawn_text.h"
#include "support/headless_gui.h"
#include "main/frame_rig.h"
#include "control/box_actions.h"
#include "views/buttonbox/box_grid.h"
#include "views/main_layout.h"
#include "views/paint.h"

namespace vyr::test {
namespace {

using buttonbox::Button;
using buttonbox::ButtonKind;

// Frames of the shared headless helper with the pane inside a full-screen
// window, as the main window draws it.
class PaneGui {
public:
    template <class F>
    void frame(ImVec2 mouse, bool left, bool right, F&& body, bool disabled = false) {
        gui_.mouse_at(mouse);
        gui_.button(0, left);
        gui_.button(1, right);
        gui_.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(gui_.io().DisplaySize);
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
            if (disabled) ImGui::BeginDisabled();
            body();
            if (disabled) ImGui::EndDisabled();
            ImGui::End();
        });
    }
    // A press: down in one frame, up in the next.
    template <class F>
    void click(ImVec2 at, bool right, F&& body) {
        frame(at, !right, right, body);
        frame(at, false, false, body);
    }

private:
    HeadlessGui gui_{ImVec2(1600, 900)};
};

const views::Rect kPane{ImVec2(800, 100), ImVec2(1600, 900)};
constexpr float kScale = 1.0f;

// The centre of tile `i` as the pane lays it out without a search bar.
ImVec2 tile_centre(size_t i) {
    const views::Rect area{ImVec2(kPane.min.x, kPane.min.y + 26 * kScale + 4 * kScale), kPane.max};
    const views::Rect t = views::tile_rect(area, kScale, i);
    return ImVec2((t.min.x + t.max.x) / 2, (t.min.y + t.max.y) / 2);
}

Button sub_box(std::string label) {
    Button b;
    buttonbox::make_box(b);
    b.label = std::move(label);
    return b;
}

TEST(BoxGridDecisions, Texts) {
    const struct {
        double total, played;
        const char* text;
    } times[] = {{61.2, 0, "1:02"}, {10, 9.5, "0:01"}, {10, 10, "0:00"}, {10, 12, "0:00"}, {3600, 0, "60:00"}, {0.4, 0, "0:01"}};
    for (const auto& t : times) EXPECT_EQ(views::time_left_text(t.total, t.played), t.text) << t.total << " " << t.played;

    const struct {
        const char* in;
        const char* out;
    } labels[] = {{"Speakers (USB Audio)", "Speakers"},
                  {"  Studio out  ", "Studio out"},
                  {"An output name longer than twenty-four", "An output name longer th…"},
                  {"Exactly twenty-four char", "Exactly twenty-four char"}};
    for (const auto& l : labels) EXPECT_EQ(views::short_label(l.in), l.out) << l.in;
}

TEST(BoxGridDecisions, GeometryAndSearchBar) {
    const views::Rect area{ImVec2(0, 0), ImVec2(828, 620)};  // tiles 100 x 100 at scale 1
    const struct {
        size_t i;
        float x, y;
    } cases[] = {{0, 0, 0}, {7, 728, 0}, {8, 0, 104}, {47, 728, 520}};
    for (const auto& c : cases) {
        const views::Rect t = views::tile_rect(area, 1.0f, c.i);
        EXPECT_FLOAT_EQ(t.min.x, c.x) << c.i;
        EXPECT_FLOAT_EQ(t.min.y, c.y) << c.i;
        EXPECT_FLOAT_EQ(t.width(), 100);
        EXPECT_FLOAT_EQ(t.height(), 100);
    }
    // A narrow pane shrinks the tiles with it.
    EXPECT_LT(views::tile_rect(views::Rect{ImVec2(0, 0), ImVec2(60, 60)}, 1.0f, 0).width(), 5.0f);
    // The bar opens and closes over 0.18 s.
    float a = 0;
    for (int i = 0; i < 9; ++i) a = views::step_search_bar(a, true, 0.02f);
    EXPECT_FLOAT_EQ(a, 1.0f);
    a = views::step_search_bar(a, false, 0.09f);
    EXPECT_NEAR(a, 0.5f, 1e-6);
    EXPECT_EQ(views::step_search_bar(0.1f, false, 1.0f), 0.0f);
}

TEST(BoxGridDecisions, HeaderStatusAndCellStates) {
    FrameRig rig;
    auto& s = rig.s();
    EXPECT_FALSE(views::box_header_status(s));  // nothing held, no message, no output named
    s.settings.outputs[size_t(schedule::OutputKey::Box)] = "  Studio B (USB)  ";
    EXPECT_EQ(views::box_header_status(s)->text, "→ Studio B");
    s.box_notice = "No audio in Beds";
    EXPECT_EQ(views::box_header_status(s)->text, "No audio in Beds");
    s.selection = app::Selection{"/j/a.wav", "Ident"};
    EXPECT_EQ(views::box_header_status(s)->text, "“Ident” selected: click a port or a playlist row · Esc cancels");

    control::BoxCell cell;
    cell.kind = control::BoxCellKind::Audio;
    cell.path = "/j/a.wav";
    auto st = views::cell_play_state(s, cell);
    EXPECT_TRUE(st.selected);
    EXPECT_FALSE(st.loading || st.playing);
    // Loading and selected at once: the loading state is there for the
    // outline to show first.
    s.decks[9].box_button_path = "/j/a.wav";
    s.decks[9].loading = "a.wav";
    st = views::cell_play_state(s, cell);
    EXPECT_TRUE(st.loading && st.selected);
    engine::reset_deck(s.decks, s.share(), 9);
    put_sound(rig, 9, flat_sound(48000 * 70));
    s.decks[9].box_button_path = "/j/a.wav";
    s.decks[9].control()->request_start(false, kNone64);
    rig.advance(20);
    st = views::cell_play_state(s, cell);
    EXPECT_TRUE(st.playing);
    EXPECT_FALSE(st.fading);
    EXPECT_NEAR(st.total, 70.0, 1e-9);
    EXPECT_GT(st.played, 0.0);
}

TEST(BoxGridFrames, LeftPressActsOnTheDownAndClearsTheMessage) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[5] = sub_box("Idents");
    s.box_notice = "old message";
    PaneGui gui;
    auto draw = [&] { views::draw_button_box_view(s, kPane, kScale, "right"); };
    gui.frame(tile_centre(5), false, false, draw);  // hover first, as a real pointer does
    gui.frame(tile_centre(5), true, false, draw);   // the button goes down
    EXPECT_EQ(s.box_path, std::vector<size_t>{5});
    EXPECT_TRUE(s.box_notice.empty());
    gui.frame(tile_centre(5), false, false, draw);  // the release does nothing more
    EXPECT_EQ(s.box_path, std::vector<size_t>{5});
    // Inside, tile 0 is "▲ Up".
    gui.click(tile_centre(0), false, draw);
    EXPECT_TRUE(s.box_path.empty());
}

// A message too long for the header keeps its beginning, inside the pane,
// and ends in "…"; a deep trail leaves it at least half the header.
TEST(BoxGridFrames, ALongMessageKeepsItsBeginningInsideTheHeader) {
    EXPECT_FLOAT_EQ(views::box_status_room(784, 100, 1), 672);
    EXPECT_FLOAT_EQ(views::box_status_room(784, 700, 1), 392);
    EXPECT_FLOAT_EQ(views::box_status_room(400, 0, 0.5f), 394);

    FrameRig rig;
    auto& s = rig.s();
    s.box_notice = "Can't save /home/presenter/.local/share/vyr/vyr_buttons.txt: No space left on device (the disk "
                   "that holds the data folder is full)";
    PaneGui gui;
    give_default_font_an_ellipsis();
    gui.frame(ImVec2(0, 0), false, false, [&] { views::draw_button_box_view(s, kPane, kScale, "right"); });
    const DrawnText red = drawn_text_anywhere(views::kAlertRed);
    ASSERT_TRUE(red.text.ends_with("\u2026")) << red.text;
    const std::string kept = red.text.substr(0, red.text.size() - 3);
    EXPECT_GT(kept.size(), 20u);
    EXPECT_TRUE(without_spaces(s.box_notice).starts_with(kept)) << red.text;
    EXPECT_GT(red.first_centre.x, kPane.min.x + 8 * kScale);
    EXPECT_LE(red.right, kPane.max.x - 8 * kScale + 1);
}

TEST(BoxGridFrames, RightClickOpensTheSetUpExceptInFoldersAndOnUp) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[3] = sub_box("Beds");
    PaneGui gui;
    auto draw = [&] { views::draw_button_box_view(s, kPane, kScale, "left"); };
    gui.frame(tile_centre(12), false, false, draw);
    gui.click(tile_centre(12), true, draw);
    ASSERT_TRUE(s.button_setup);
    EXPECT_EQ(s.button_setup->index_path, std::vector<size_t>{12});
    EXPECT_TRUE(s.box_path.empty());  // a right-click presses nothing

    s.button_setup.reset();
    s.box_path = {3};
    gui.click(tile_centre(0), true, draw);  // "▲ Up" is no button
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.box_path, std::vector<size_t>{3});

    s.folder_view.emplace();
    s.folder_view->entries = {"/f/a.wav", "/f/b.wav"};
    control::search_folder_entries(*s.folder_view, "");
    gui.click(tile_centre(1), true, draw);
    EXPECT_FALSE(s.button_setup);
}

TEST(BoxGridFrames, DisabledPaneTakesNoPress) {
    FrameRig rig;
    auto& s = rig.s();
    s.top_box.buttons[2] = sub_box("Beds");
    PaneGui gui;
    auto draw = [&] { views::draw_button_box_view(s, kPane, kScale, "right"); };
    gui.frame(tile_centre(2), false, false, draw, true);
    gui.frame(tile_centre(2), true, false, draw, true);
    gui.frame(tile_centre(2), false, false, draw, true);
    EXPECT_TRUE(s.box_path.empty());
}

TEST(BoxGridFrames, SearchBarPushesTheGridDown) {
    FrameRig rig;
    auto& s = rig.s();
    s.folder_view.emplace();
    s.folder_view->instant = false;
    for (int i = 0; i < 5; ++i) s.folder_view->entries.push_back("/f/jingle " + std::to_string(i) + ".wav");
    control::search_folder_entries(*s.folder_view, "jingle");
    PaneGui gui;
    auto draw = [&] { views::draw_button_box_view(s, kPane, kScale, "right"); };
    for (int i = 0; i < 12; ++i) gui.frame(ImVec2(0, 0), false, false, draw);  // the bar is open now
    // Where tile 1 stood without the bar there is now tile 1 pushed down by
    // 62 points: a press at the old centre's top edge misses it...
    const ImVec2 old_top(tile_centre(1).x, kPane.min.y + 30 + 2);
    gui.frame(old_top, false, false, draw);
    gui.click(old_top, false, draw);
    EXPECT_FALSE(s.selection);
    // ...and one 62 points lower selects the first file.
    const ImVec2 moved(tile_centre(1).x, tile_centre(1).y + 62);
    gui.frame(moved, false, false, draw);
    gui.click(moved, false, draw);
    ASSERT_TRUE(s.selection);
    EXPECT_EQ(s.selection->path, "/f/jingle 0.wav");
}

// At the smallest window every tile's outline, its soft edge included, is
// drawn inside the clip of the pane: the outer columns and the last row
// keep their borders, plain and hovered.
TEST(BoxGridFrames, EveryTileKeepsItsBorderAtTheSmallestWindow) {
    FrameRig rig;
    auto& s = rig.s();
    HeadlessGui gui{ImVec2(1100, 620)};
    const views::MainLayout layout = views::main_layout({ImVec2(0, 0), ImVec2(1100, 620)}, 0, false);
    for (const views::Rect pane : {layout.left_pane, layout.right_pane}) {
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(gui.io().DisplaySize);
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("main", nullptr, ImGuiWindowFlags_NoDecoration);
            views::draw_button_box_view(s, pane, layout.m.s, "right");
            ImGui::End();
            ImGui::PopStyleVar();
        };
        const struct {
            const char* what;
            ImVec2 pointer;
            ImU32 outline;
        } cases[] = {
            {"plain", ImVec2(-1, -1), views::rgb(60, 60, 60)},
            {"the last tile hovered", ImVec2(pane.max.x - 6, pane.max.y - 6), views::rgb(150, 150, 150)},
            {"the first tile of the last row hovered", ImVec2(pane.min.x + 6, pane.max.y - 6), views::rgb(150, 150, 150)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            gui.mouse_at(c.pointer);
            gui.frame(body);
            gui.frame(body);
            const ImU32 soft = c.outline & ~IM_COL32_A_MASK;
            int seen = 0;
            const ImDrawData* dd = gui.draw_data();
            for (int l = 0; l < dd->CmdListsCount; ++l) {
                const ImDrawList* list = dd->CmdLists[l];
                for (const ImDrawCmd& cmd : list->CmdBuffer)
                    for (unsigned k = 0; k < cmd.ElemCount; ++k) {
                        const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k)])];
                        if (v.col != c.outline && v.col != soft) continue;
                        ++seen;
                        ASSERT_TRUE(v.pos.x >= cmd.ClipRect.x && v.pos.x <= cmd.ClipRect.z && v.pos.y >= cmd.ClipRect.y &&
                                    v.pos.y <= cmd.ClipRect.w)
                            << "an outline drawn at (" << v.pos.x << ", " << v.pos.y << ") outside the clip ("
                            << cmd.ClipRect.x << ", " << cmd.ClipRect.y << ") - (" << cmd.ClipRect.z << ", "
                            << cmd.ClipRect.w << ")";
                    }
            }
            EXPECT_GT(seen, 0) << "no outline drawn";
        }
    }
}

}  // namespace
}  // namespace vyr::test
