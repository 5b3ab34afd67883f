// The program's fonts in a headless view test: the system's faces built into
// the current GUI context's atlas and made the current UI fonts while the
// object lives, so that views draw, and grow the atlas, as in the program.
//
//   HeadlessGui gui;         // first: the context the fonts go into
//   SystemFonts fonts;
//   ASSERT_TRUE(fonts.installed()) << "no scalable system font";
//   gui.frame(body); fonts.between_frames();
//
// Header-only, so any test binary that links the UI library can use it.
#pragma once

#include <imgui.h>

#include "app/ui_fonts.h"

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

private:
    app::UiFonts fonts_{app::system_font_source()};
    bool installed_ = false;
};

}  // namespace vyr::test
