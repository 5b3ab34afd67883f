// What the per-frame update asks of the window around it: the window's
// native handles, this frame's input, the window commands (title, full
// screen), delayed repaints and the drawing of the main window. The program
// uses the window shell's ImGui frame; tests use a recording fake, so every
// step of the frame runs without a window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "dialogs/pending_dialogs.h"

namespace vyr::app {
struct AppState;
}

namespace vyr::frame {

// The keys the program's commands use; every other key is Other.
enum class Key { F5, F6, F7, F8, F11, Escape, Space, Enter, Backspace, Q, Other };

struct KeyEvent {
    Key key = Key::Other;
    bool pressed = true;
    bool repeat = false;
    bool shift = false;
    bool ctrl = false;
};

// A key event or typed text, in the order the toolkit delivered them.
using InputEvent = std::variant<KeyEvent, std::string>;

class FrameHost {
public:
    virtual ~FrameHost() = default;
    // The main window's native handles for this frame (either may be absent).
    virtual dialogs::ParentWindow native_handles() = 0;
    // The handle dialog threads ask for a repaint through.
    virtual std::optional<window::Repaint> repaint_handle() = 0;
    virtual void set_title(const std::string& title) = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual void request_repaint_after_ms(uint32_t ms) = 0;
    // This frame's input events, in order.
    virtual std::vector<InputEvent> input_events() = 0;
    // A widget of the main window has keyboard focus (a text field).
    virtual bool widget_has_focus() = 0;
    // Esc's first step: closes the open menus and lists of the main window.
    // True when a pop-up was open (the Esc was theirs).
    virtual bool close_menus() = 0;
    // Draws the whole main window for this frame.
    virtual void draw_main_window(app::AppState& state) = 0;
};

}  // namespace vyr::frame
