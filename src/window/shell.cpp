// The window shell's run: window, ImGui context, app creation, frame loop
// and a teardown that leaves the process ready for another run.
//
// Sections: GLFW errors / input marking / the run's owned resources / run.
#include "window/shell.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <mutex>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "util/start_steps.h"
#include "window/backend.h"
#include "window/repaint_shared.h"

namespace vyr::window {

std::string renderer_name(Renderer renderer) {
    return renderer == Renderer::OpenGL ? std::string("OpenGL") : std::string(kGpuShortName);
}

// --- GLFW errors -------------------------------------------------------------

namespace {

std::mutex g_glfw_error_mutex;
std::string g_glfw_error;

void on_glfw_error(int /*code*/, const char* description) {
    // Called by GLFW, possibly from a thread posting a repaint: never throw.
    try {
        std::lock_guard<std::mutex> lock(g_glfw_error_mutex);
        g_glfw_error = description ? description : "unknown GLFW error";
    } catch (...) {
    }
}

}  // namespace

std::string take_glfw_error() {
    std::lock_guard<std::mutex> lock(g_glfw_error_mutex);
    std::string text = std::move(g_glfw_error);
    g_glfw_error.clear();
    return text;
}

// --- input marking -----------------------------------------------------------
// Input draws a frame and the one after it: ImGui shows hover and press
// states one frame after the event that caused them. These callbacks are
// installed before ImGui's GLFW back end, which chains to them.

namespace {

struct LoopState {
    int input_frames = 1;  // the first frame is drawn at once
};

void mark_input(GLFWwindow* window) {
    if (auto* state = static_cast<LoopState*>(glfwGetWindowUserPointer(window)))
        state->input_frames = 2;
}

void install_input_marks(GLFWwindow* w) {
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { mark_input(win); });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { mark_input(win); });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { mark_input(win); });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { mark_input(win); });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { mark_input(win); });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned int) { mark_input(win); });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { mark_input(win); });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { mark_input(win); });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { mark_input(win); });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { mark_input(win); });
    glfwSetWindowIconifyCallback(w, [](GLFWwindow* win, int) { mark_input(win); });
    glfwSetWindowContentScaleCallback(w, [](GLFWwindow* win, float, float) { mark_input(win); });
}

// --- the run's owned resources ------------------------------------------------
// Everything a run makes, released in reverse order whatever point the run
// reached, so that a failed run leaves nothing behind for the next one.

struct RunResources {
    std::shared_ptr<Repaint::Shared> repaint = std::make_shared<Repaint::Shared>();
    GLFWwindow* window = nullptr;
    ImGuiContext* gui = nullptr;
    std::unique_ptr<Backend> backend;
    std::unique_ptr<App> app;

    ~RunResources() {
        {
            std::lock_guard<std::mutex> lock(repaint->mutex);
            repaint->awake = false;
        }
        // The application may hold GUI and graphics objects: it goes first.
        app.reset();
        if (backend) backend->shutdown();
        backend.reset();
        if (gui) ImGui::DestroyContext(gui);
        if (window) glfwDestroyWindow(window);
        take_glfw_error();
    }
};

std::atomic<bool> g_running{false};

// GLFW, and with it the connection to the display, stays up from the first
// successful start to the end of the process. Closing the connection
// between a failed run and the next one would let an X server that has no
// other client reset itself, and the next run's connection would be
// refused while it does.
bool g_glfw_up = false;

bool start_glfw() {
    if (!g_glfw_up) g_glfw_up = glfwInit() == GLFW_TRUE;
    return g_glfw_up;
}

std::string with_reason(std::string text, const std::string& reason) {
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

// --- run -------------------------------------------------------------------------

void connect_display() {
    glfwSetErrorCallback(on_glfw_error);
    start_glfw();
    take_glfw_error();
}

// A window opened, hidden, with its graphics context and GUI up: the run
// made so far, and the claim on the one run at a time.
class OpenedWindow {
public:
    ~OpenedWindow() {
        // Torn down before the claim is given up.
        res.reset();
        g_running.store(false);
    }
    WindowOptions options;
    std::unique_ptr<RunResources> res = std::make_unique<RunResources>();
    LoopState loop;
};

void OpenedWindowDeleter::operator()(OpenedWindow* w) const { delete w; }

Result<OpenedWindowPtr> open_window(const WindowOptions& options) {
    bool expected = false;
    if (!g_running.compare_exchange_strong(expected, true)) {
        assert(!"window::run is not reentrant");
        return make_error("The window is already open");
    }
    OpenedWindowPtr opened(new OpenedWindow);
    opened->options = options;
    opened->options.icon = {};
    RunResources& res = *opened->res;
    res.backend = options.renderer == Renderer::OpenGL ? make_gl_backend() : make_vulkan_backend();

    glfwSetErrorCallback(on_glfw_error);
    take_glfw_error();
    if (!start_glfw()) return make_error(with_reason("Can't open the display", take_glfw_error()));

    glfwDefaultWindowHints();
    res.backend->window_hints();
    glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
    // Shown by the run, once its limits, icon and graphics are set, so it
    // never appears without them.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    glfwWindowHintString(GLFW_X11_CLASS_NAME, options.app_name.c_str());
    glfwWindowHintString(GLFW_X11_INSTANCE_NAME, options.app_name.c_str());
    res.window = glfwCreateWindow(options.inner_size.width, options.inner_size.height,
                                  options.title.c_str(), nullptr, nullptr);
    if (!res.window) return make_error(res.backend->window_failure(take_glfw_error()));

    // The limits are in screen coordinates; the window was scaled to its
    // monitor, so they are scaled alike to stay in logical points.
    float xs = 1.0f, ys = 1.0f;
    glfwGetWindowContentScale(res.window, &xs, &ys);
    if (!(xs > 0.0f)) xs = 1.0f;
    if (!(ys > 0.0f)) ys = 1.0f;
    glfwSetWindowSizeLimits(res.window,
                            static_cast<int>(std::lround(options.min_inner_size.width * xs)),
                            static_cast<int>(std::lround(options.min_inner_size.height * ys)),
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (!options.icon.empty()) {
        GLFWimage image;
        image.width = options.icon.width;
        image.height = options.icon.height;
        image.pixels = const_cast<unsigned char*>(options.icon.pixels.data());
        glfwSetWindowIcon(res.window, 1, &image);
    }

    glfwSetWindowUserPointer(res.window, &opened->loop);
    install_input_marks(res.window);
    return Result<OpenedWindowPtr>(std::move(opened));
}

Status start_gui(OpenedWindow& opened, ImFontAtlas* font_atlas) {
    RunResources& res = *opened.res;
    if (res.gui) return Status{};
    IMGUI_CHECKVERSION();
    res.gui = ImGui::CreateContext(font_atlas);
    ImGui::SetCurrentContext(res.gui);
    // Nothing about the window or the GUI is kept between runs.
    ImGui::GetIO().IniFilename = nullptr;

    if (Status s = res.backend->init(res.window, opened.options); !s) return s;
    // An atlas built ahead is complete: its texture and the renderer's
    // shaders are made now rather than by the first frame.
    if (font_atlas)
        if (Status s = res.backend->prepare_drawing(); !s) return s;
    return Status{};
}

Status run(const WindowOptions& options, AppCreator create_app) {
    auto opened = open_window(options);
    if (!opened) return make_error(opened.error());
    return run(std::move(opened.value()), std::move(create_app));
}

Status run(OpenedWindowPtr opened, AppCreator create_app) {
    if (!opened) return make_error("No window to run");
    if (Status s = start_gui(*opened, opened->options.font_atlas); !s) return s;
    RunResources& res = *opened->res;
    LoopState& loop = opened->loop;
    ImGui::SetCurrentContext(res.gui);
    glfwShowWindow(res.window);
    note_start_step("window");

    {
        std::lock_guard<std::mutex> lock(res.repaint->mutex);
        res.repaint->awake = true;
    }
    Repaint repaint(res.repaint);

    CreationContext creation;
    creation.gui = res.gui;
    creation.window = res.window;
    creation.repaint = repaint;
    res.backend->fill_creation(creation);
    {
        AppCreator creator = std::move(create_app);
        if (!creator) return make_error("No application to run");
        auto made = creator(creation);
        if (!made) return make_error(made.error());
        res.app = std::move(made.value());
        if (!res.app) return make_error("The application could not be created");
    }
    if (Status s = res.backend->after_create(); !s) return s;

    FrameContext frame;
    frame.gui = res.gui;
    frame.window = res.window;
    frame.repaint = repaint;

    RepaintSchedule& schedule = res.repaint->schedule;
    while (!glfwWindowShouldClose(res.window)) {
        const std::uint64_t now = steady_now_ns();
        const bool due = schedule.take_if_due(now);
        if (!due && loop.input_frames <= 0) {
            const auto wait = schedule.wait_ns(now);
            if (!wait) {
                glfwWaitEvents();
            } else if (*wait > 0) {
                // Rounded up to whole milliseconds: the event wait may
                // round down, and waking just before the deadline would
                // only loop back into a zero-length wait.
                const double ms = std::ceil(static_cast<double>(*wait) / 1e6);
                glfwWaitEventsTimeout(ms / 1e3);
            }
            continue;
        }
        if (loop.input_frames > 0) --loop.input_frames;

        int fb_w = 0, fb_h = 0;
        glfwGetFramebufferSize(res.window, &fb_w, &fb_h);
        if (res.app->rebuild_fonts())
            if (Status s = res.backend->reload_fonts(); !s) return s;
        res.backend->new_frame();
        ImGui::NewFrame();
        res.app->update(frame);
        ImGui::Render();
        if (Status s = res.backend->render(ImGui::GetDrawData(), res.app->clear_color(),
                                           fb_w > 0 && fb_h > 0);
            !s)
            return s;
        if (frame.frame_index == 0) note_start_step("render");
        ++frame.frame_index;
        glfwPollEvents();
    }

    res.app->on_exit();
    return Status{};
}

}  // namespace vyr::window
