// The port menu drawn in a headless GUI context: a click on each entry,
// and "Eject" inert on an empty deck.

#include <imgui.h>

#include <gtest/gtest.h>

#include "dialogs/port_menu.h"

namespace vyr::dialogs {
namespace {

class PortMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(); }

    // One frame; the menu is opened on the first frame.
    PortMenuChoice frame(bool has_sound, ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        if (first_) ImGui::OpenPopup("port menu");
        first_ = false;
        PortMenuChoice choice = PortMenuChoice::None;
        ImGui::SetNextWindowPos(ImVec2(100, 100));
        if (ImGui::BeginPopup("port menu")) {
            choice = draw_port_menu(has_sound);
            // The last entry drawn is "Eject"; "Load files…" is the first row.
            const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
            eject_ = ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
            load_ = ImVec2(eject_.x, ImGui::GetWindowPos().y + ImGui::GetStyle().WindowPadding.y + (hi.y - lo.y) / 2);
            menu_open_ = true;
            ImGui::EndPopup();
        } else {
            menu_open_ = false;
        }
        ImGui::Render();
        return choice;
    }

    // Clicks at a point (press in one frame, release in the next), after
    // the frames a newly opened menu needs to lay itself out.
    PortMenuChoice click(bool has_sound, ImVec2 at) {
        frame(has_sound, at, false);
        frame(has_sound, at, false);
        frame(has_sound, at, true);
        return frame(has_sound, at, false);
    }

    bool first_ = true;
    bool menu_open_ = false;
    ImVec2 load_, eject_;
};

TEST_F(PortMenuTest, EntriesAndTheirStates) {
    // Lay the menu out once to learn where its entries are.
    frame(false, ImVec2(0, 0), false);
    frame(false, ImVec2(0, 0), false);
    const ImVec2 load = load_, eject = eject_;
    ASSERT_LT(load.y, eject.y);

    // Eject on an empty deck does nothing and keeps the menu open.
    EXPECT_EQ(click(false, eject), PortMenuChoice::None);
    EXPECT_TRUE(menu_open_);

    // Load files… works with or without a sound, and closes the menu.
    EXPECT_EQ(click(false, load), PortMenuChoice::LoadFiles);
    frame(false, load, false);
    EXPECT_FALSE(menu_open_);

    first_ = true;
    EXPECT_EQ(click(true, eject), PortMenuChoice::Eject);
    frame(true, eject, false);
    EXPECT_FALSE(menu_open_);
}

}  // namespace
}  // namespace vyr::dialogs
