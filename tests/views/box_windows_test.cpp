// The windows over the main window, in headless frames: the set-up window
// shows while a set-up is open and its close control drops it; the import
// confirmation shows while an import waits and Escape cancels it.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/buttonbox/box_grid.h"
#include "views/view_hooks.h"

namespace vyr::test {
namespace {

TEST(BoxWindowsFrames, SetUpWindowShowsAndItsCloseControlDropsItsEdits) {
    FrameRig rig;
    auto& s = rig.s();
    views::open_button_setup(s, 5);
    s.button_setup->button.label = "edited";
    HeadlessGui gui;
    auto draw = [&] { views::draw_button_box_windows(s); };
    gui.frame(draw);
    ImGuiWindow* w = ImGui::FindWindowByName("###button_setup");
    ASSERT_TRUE(w);
    EXPECT_STREQ(w->Name, "Button 6###button_setup");
    EXPECT_FLOAT_EQ(w->Size.x, 430.0f);
    ASSERT_TRUE(s.button_setup);  // drawing alone changes nothing

    // The close control sits at the right end of the title bar.
    const ImRect bar = w->TitleBarRect();
    const float size = ImGui::GetFontSize();
    const ImVec2 close(bar.Max.x - ImGui::GetStyle().FramePadding.x - size / 2, bar.Min.y + bar.GetHeight() / 2);
    gui.frame_at(close, false, draw);
    gui.click(close, draw);
    EXPECT_FALSE(s.button_setup);
    EXPECT_EQ(s.top_box.buttons[5].label, "");
    EXPECT_FALSE(std::filesystem::exists(rig.dir / "vyr_buttons.txt"));
}

TEST(BoxWindowsFrames, EscapeCancelsTheImportConfirmation) {
    FrameRig rig;
    auto& s = rig.s();
    control::PendingBoxImport p;
    p.import.button_box = buttonbox::new_button_box();
    p.import.button_box.buttons[0].kind = buttonbox::ButtonKind::Audio;
    p.import.top_file = "/sets/Set.but";
    s.pending_box_import = p;
    const auto before = s.top_box;
    HeadlessGui gui;
    auto draw = [&] { views::draw_button_box_windows(s); };
    gui.frame(draw);
    gui.frame(draw);
    EXPECT_TRUE(ImGui::FindWindowByName("###box_import_confirm"));
    EXPECT_TRUE(s.pending_box_import);  // it waits for an answer
    gui.tap_key(ImGuiKey_Escape, draw);
    EXPECT_FALSE(s.pending_box_import);
    EXPECT_EQ(s.top_box, before);
}

}  // namespace
}  // namespace vyr::test
