// The program's fonts in a headless view test: the system's faces built into
// the current GUI context's atlas and made the current UI fonts while the
// object lives, so that views draw, and grow the atlas, as in the program.
//
//   HeadlessGui gui;         // first: the context the fonts go into
//   SystemFonts fonts;
//   ASSERT_TRUE(fonts.installed()) << "no scalable system font";
//   gui.frame(body); fonts.between_frames();
//   fonts.shown_frame(gui, body);  // or: a frame as the window shows it
//
// Header-only, so any test binary that links the UI library can use it.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/ui_fonts.h"
#include "support/headless_gui.h"
#include "window/shell.h"

namespace vyr::test {

class SystemFonts {
public:
    SystemFonts() {
        installed_ = fonts_.install(*ImGui::GetIO().Fonts);
        if (installed_) app::set_current_ui_fonts(&fonts_);
    }
    ~SystemFonts() {
        if (app::current_ui_fonts() == &fonts_) app::set_current_ui_fonts(nullptr);
    }
    SystemFonts(const SystemFonts&) = delete;
    SystemFonts& operator=(const SystemFonts&) = delete;

    // False when the system has no scalable font.
    bool installed() const { return installed_; }

    // What the program's frame loop does between two frames: the atlas
    // grows when the frame drew a character or a size it lacks.
    void between_frames() {
        if (fonts_.dirty()) fonts_.rebuild(*ImGui::GetIO().Fonts);
    }

    // One frame as the program's window shows it (window::draw_frame_to_show):
    // the atlas grown first if it still lacks something, the frame drawn,
    // and drawn again after the atlas grew while the drawing met what it
    // lacked. The last drawing, the one read back by ImGui::GetDrawData(),
    // is the one shown. Returns how often it was drawn again.
    int shown_frame(HeadlessGui& gui, const HeadlessGui::Body& body) {
        between_frames();
        window::FrameDrawing drawing;
        drawing.draw = [&] { gui.frame(body); };
        drawing.fonts_lack = [this] { return fonts_.dirty(); };
        drawing.grow_fonts = [this] {
            fonts_.rebuild(*ImGui::GetIO().Fonts);
            return Status{};
        };
        const Result<window::DrawnFrame> drawn = window::draw_frame_to_show(drawing);
        EXPECT_TRUE(drawn) << drawn.error();
        return drawn ? drawn->redraws : 0;
    }

private:
    app::UiFonts fonts_{app::system_font_source()};
    bool installed_ = false;
};

}  // namespace vyr::test
