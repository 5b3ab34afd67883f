// Sections: key mapping / callbacks / the host / native handles.
#include "main/imgui_host.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "util/start_steps.h"

namespace vyr::frame {

// --- key mapping ---------------------------------------------------------------------

Key key_from_glfw(int glfw_key) {
    switch (glfw_key) {
        case GLFW_KEY_F5: return Key::F5;
        case GLFW_KEY_F6: return Key::F6;
        case GLFW_KEY_F7: return Key::F7;
        case GLFW_KEY_F8: return Key::F8;
        case GLFW_KEY_F11: return Key::F11;
        case GLFW_KEY_ESCAPE: return Key::Escape;
        case GLFW_KEY_SPACE: return Key::Space;
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER: return Key::Enter;
        case GLFW_KEY_BACKSPACE: return Key::Backspace;
        case GLFW_KEY_Q: return Key::Q;
        default: return Key::Other;
    }
}

std::optional<KeyEvent> key_event_from_glfw(int glfw_key, int action, int mods) {
    if (action != GLFW_PRESS && action != GLFW_REPEAT) return std::nullopt;
    KeyEvent e;
    e.key = key_from_glfw(glfw_key);
    e.pressed = true;
    e.repeat = action == GLFW_REPEAT;
    e.shift = (mods & GLFW_MOD_SHIFT) != 0;
    e.ctrl = (mods & GLFW_MOD_CONTROL) != 0;
    return e;
}

std::string utf8_of(uint32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
        return {};
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else if (c <= 0x10FFFF) {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

// --- callbacks -------------------------------------------------------------------------
// GLFW's user pointer belongs to the shell, so the one host of the run is
// found through this pointer. GLFW calls back on the window's thread, from
// the shell's event wait or poll, never during a frame.

namespace {

ImguiHost* g_host = nullptr;

void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    if (g_host) g_host->on_key(key, action, mods);
    (void)window;
    (void)scancode;
}

void char_callback(GLFWwindow*, unsigned int codepoint) {
    if (g_host) g_host->on_char(codepoint);
}

}  // namespace

// --- the host ----------------------------------------------------------------------------

ImguiHost::ImguiHost(GLFWwindow* window, window::Repaint repaint, DrawMainWindow draw)
    : window_(window), repaint_(std::move(repaint)), draw_(draw) {
    if (!window_) return;
    g_host = this;
    // Ours goes in front; each call is handed on to ImGui's back end (which
    // hands it on to the shell's input marking).
    prev_key_ = glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        key_callback(w, key, scancode, action, mods);
        if (g_host && g_host->prev_key_) g_host->prev_key_(w, key, scancode, action, mods);
    });
    prev_char_ = glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned int c) {
        char_callback(w, c);
        if (g_host && g_host->prev_char_) g_host->prev_char_(w, c);
    });
}

ImguiHost::~ImguiHost() {
    if (window_ && g_host == this) {
        glfwSetKeyCallback(window_, prev_key_);
        glfwSetCharCallback(window_, prev_char_);
    }
    if (g_host == this) g_host = nullptr;
}

void ImguiHost::on_key(int key, int action, int mods) {
    if (key == GLFW_KEY_SPACE && action == GLFW_PRESS) note_start_step("space-key");
    if (auto e = key_event_from_glfw(key, action, mods)) pending_.emplace_back(std::in_place_type<KeyEvent>, *e);
}

void ImguiHost::on_char(unsigned int codepoint) {
    std::string text = utf8_of(codepoint);
    if (text.empty()) return;
    // Characters typed in a row make one text, as long as no key comes
    // between them.
    if (!pending_.empty())
        if (auto* last = std::get_if<std::string>(&pending_.back())) {
            *last += text;
            return;
        }
    pending_.push_back(std::move(text));
}

void ImguiHost::begin_frame() {
    frame_events_ = std::move(pending_);
    pending_.clear();
}

void ImguiHost::set_title(const std::string& title) {
    if (window_) glfwSetWindowTitle(window_, title.c_str());
}

namespace {

// The monitor that holds the middle of the window; the primary one when
// none does.
GLFWmonitor* monitor_of(GLFWwindow* window) {
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    int wx = 0, wy = 0, ww = 0, wh = 0;
    glfwGetWindowPos(window, &wx, &wy);
    glfwGetWindowSize(window, &ww, &wh);
    const int cx = wx + ww / 2, cy = wy + wh / 2;
    for (int i = 0; i < count; ++i) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
        if (!mode) continue;
        int mx = 0, my = 0;
        glfwGetMonitorPos(monitors[i], &mx, &my);
        if (cx >= mx && cx < mx + mode->width && cy >= my && cy < my + mode->height) return monitors[i];
    }
    return glfwGetPrimaryMonitor();
}

}  // namespace

void ImguiHost::set_fullscreen(bool on) {
    if (!window_) return;
    const bool is_full = glfwGetWindowMonitor(window_) != nullptr;
    if (on == is_full) return;
    if (on) {
        GLFWmonitor* monitor = monitor_of(window_);
        const GLFWvidmode* mode = monitor ? glfwGetVideoMode(monitor) : nullptr;
        if (!mode) return;  // no monitor to fill: stay windowed
        WindowedPlace place;
        glfwGetWindowPos(window_, &place.x, &place.y);
        glfwGetWindowSize(window_, &place.width, &place.height);
        windowed_ = place;
        glfwSetWindowMonitor(window_, monitor, 0, 0, mode->width, mode->height, mode->refreshRate);
    } else {
        const WindowedPlace place = windowed_.value_or(WindowedPlace{100, 100, 1600, 900});
        glfwSetWindowMonitor(window_, nullptr, place.x, place.y, place.width, place.height, GLFW_DONT_CARE);
    }
    repaint_.request();
}

bool close_open_menus() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (!g || g->OpenPopupStack.Size == 0) return false;
    int keep = 0;
    for (int i = 0; i < g->OpenPopupStack.Size; ++i) {
        const ImGuiWindow* w = g->OpenPopupStack[i].Window;
        if (w && (w->Flags & ImGuiWindowFlags_Modal)) keep = i + 1;
    }
    if (keep < g->OpenPopupStack.Size) ImGui::ClosePopupToLevel(keep, true);
    return true;
}

bool ImguiHost::widget_has_focus() {
    return ImGui::GetCurrentContext() != nullptr && ImGui::GetIO().WantTextInput;
}

void ImguiHost::draw_main_window(app::AppState& state) {
    if (draw_) draw_(state);
}

}  // namespace vyr::frame

// --- native handles ------------------------------------------------------------------------

// GLFW's X11 accessors, declared here rather than through glfw3native.h,
// which needs the XRandR headers and brings X11's macros (None, Status,
// Bool) into every name that follows. Window is an XID (unsigned long);
// the display is only passed on, as an opaque pointer.
extern "C" {
unsigned long glfwGetX11Window(GLFWwindow* window);
void* glfwGetX11Display(void);
}

namespace vyr::frame {

dialogs::ParentWindow ImguiHost::native_handles() {
    dialogs::ParentWindow handles;
    if (!window_) return handles;
    // Both are 0 when the window is not on X11 (GLFW reports an error).
    if (const unsigned long xid = glfwGetX11Window(window_)) handles.window = std::uint64_t(xid);
    if (void* display = glfwGetX11Display()) handles.display = display;
    return handles;
}

}  // namespace vyr::frame
