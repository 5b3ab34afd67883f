// The frame host of the real window: the GLFW window the shell opened, with
// ImGui drawing into it. It gives the frame loop the X11 handles for the
// file dialogs, sets the title, switches full screen by moving the window
// onto its monitor and back, asks for repaints through the shell's handle,
// and hands over this frame's keys and typed text.
//
// Keys and text are taken from GLFW's own callbacks, chained in front of
// ImGui's, rather than from ImGui's key array: ImGui 1.86 keeps only which
// keys are down at the frame's start, so a key pressed and released between
// two frames (a quick tap, or a tool that types) would be lost and the order
// of keys and text would be unknown. Here every press, repeat and character
// is kept in arrival order until the next frame takes it.
//
// One host exists per window run; it removes its callbacks when dropped,
// which must happen before ImGui's GLFW back end shuts down.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "main/frame_host.h"
#include "window/repaint.h"
#include "window/shell.h"

struct GLFWwindow;

namespace vyr::frame {

// The program's key for a GLFW key code; Other for every key it has no
// command on.
Key key_from_glfw(int glfw_key);

// One GLFW key callback as an input event (press or repeat; releases give
// none): the modifier bits are GLFW's.
std::optional<KeyEvent> key_event_from_glfw(int glfw_key, int action, int mods);

// A Unicode code point as UTF-8; empty for a value that is no character.
std::string utf8_of(uint32_t codepoint);

// The toolkit's open pop-ups as a menu closes on Esc: every menu and list
// closes; a question a window asks (a modal pop-up) stays, with whatever
// lies under it, and answers Esc itself. True when any pop-up was open.
bool close_open_menus();

class ImguiHost final : public FrameHost {
public:
    using DrawMainWindow = void (*)(app::AppState&);

    ImguiHost(GLFWwindow* window, window::Repaint repaint, DrawMainWindow draw);
    ~ImguiHost() override;
    ImguiHost(const ImguiHost&) = delete;
    ImguiHost& operator=(const ImguiHost&) = delete;

    // At the start of every frame, before run_frame: takes the input that
    // arrived since the last frame.
    void begin_frame();

    dialogs::ParentWindow native_handles() override;
    std::optional<window::Repaint> repaint_handle() override { return repaint_; }
    void set_title(const std::string& title) override;
    void set_fullscreen(bool on) override;
    void request_repaint_after_ms(uint32_t ms) override { repaint_.request_after(ms); }
    std::vector<InputEvent> input_events() override { return frame_events_; }
    bool widget_has_focus() override;
    bool close_menus() override { return close_open_menus(); }
    void draw_main_window(app::AppState& state) override;

    // GLFW callbacks (internal).
    void on_key(int key, int action, int mods);
    void on_char(unsigned int codepoint);

private:
    struct WindowedPlace {
        int x = 0, y = 0, width = 0, height = 0;
    };

    GLFWwindow* window_;
    window::Repaint repaint_;
    DrawMainWindow draw_;
    std::vector<InputEvent> pending_;      // since the last frame
    std::vector<InputEvent> frame_events_;  // this frame's
    std::optional<WindowedPlace> windowed_;  // where the window was before full screen
    void (*prev_key_)(GLFWwindow*, int, int, int, int) = nullptr;
    void (*prev_char_)(GLFWwindow*, unsigned int) = nullptr;
};

}  // namespace vyr::frame
