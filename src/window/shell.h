// The window shell: one native window (GLFW) with Dear ImGui on one of two
// renderers, OpenGL 3 or the GPU layer on Vulkan, driving an application
// object once per frame.
//
// The shell owns nothing of the program's state. It opens the window, calls
// the app creator once when the window and its graphics context exist,
// then calls the application's `update` every frame until the window is
// closed, calls `on_exit` after a normal close and drops the application.
// A run that failed (no display, no OpenGL context, no Vulkan device, a
// failing app creator) tears down its window, GUI and graphics objects, so
// that `run` can be called again in the same process, on the same thread,
// with the other renderer; the display connection is kept for that run.
//
// Frames are drawn when input arrives (the frame after it too, so hover
// and press states settle) and when a repaint deadline set with
// `Repaint::request_after` has come; between them the thread sleeps in the
// event wait. V-sync alone cannot pace the loop: X servers without a real
// display (Xvfb) ignore it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

#include "util/result.h"
#include "window/repaint.h"

struct GLFWwindow;
struct ImGuiContext;
struct ImFontAtlas;

namespace vyr::window {

enum class Renderer { OpenGL, Gpu };

// The GPU layer's short name: the "VYR_RENDERER" value and the `graphics`
// setting that pick it, the renderer name handed to the app creator, and
// (after "--") its command-line option. The source files of the GPU layer
// carry it in their names, so that a crash inside them can be told apart.
inline constexpr std::string_view kGpuShortName = "vulkan";
inline constexpr std::string_view kGpuOption = "--vulkan";

// The GPU layer's back-end selection, read when a GPU-layer run starts:
// "vulkan", or "dx12", which this system serves with Vulkan.
inline constexpr const char* kGpuBackendVar = "VYR_GPU_BACKEND";
// DirectX 12 does not exist here; where it would be the default back end,
// Vulkan is.
inline constexpr bool kHasDx12 = false;

// "OpenGL" or the GPU layer's short name.
std::string renderer_name(Renderer renderer);

// 8-bit RGBA pixels, rows top to bottom; empty (0 x 0) means no image.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct Size {
    int width = 0;
    int height = 0;
};

// How the GPU layer presents: both pick the best mode the surface offers.
enum class PresentMode {
    AutoVsync,    // relaxed FIFO when offered, else FIFO
    AutoNoVsync,  // immediate, else mailbox, else FIFO
};

struct WindowOptions {
    std::string app_name;  // also the window's application id (X11 class)
    std::string title;
    Size inner_size{1600, 900};      // logical points
    Size min_inner_size{1100, 620};  // logical points
    RgbaImage icon;                  // empty: no icon
    bool vsync = true;
    Renderer renderer = Renderer::OpenGL;
    PresentMode present_mode = PresentMode::AutoVsync;
    std::uint32_t max_frame_latency = 1;  // frames queued ahead of presentation
    // A font atlas built before the window (its glyphs need none), which the
    // run's GUI context draws with instead of an empty one of its own. Not
    // owned: it must outlive the run. Null: the context makes its own.
    ImFontAtlas* font_atlas = nullptr;
};

// What the GPU layer hands to the app creator: its Vulkan objects and a
// description of the adapter in use.
struct GpuRenderState {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice adapter = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    std::string backend_name;  // "Vulkan"
    std::string adapter_name;
    std::string driver_name;   // may be empty
    std::string driver_info;   // may be empty
};

// Given to the app creator, once per run, on the window's thread.
struct CreationContext {
    ImGuiContext* gui = nullptr;
    GLFWwindow* window = nullptr;
    Repaint repaint;
    const GpuRenderState* gpu = nullptr;  // present for the GPU layer only
    bool opengl = false;                  // an OpenGL context is current
};

// Given to the application every frame, between ImGui::NewFrame and
// ImGui::Render.
struct FrameContext {
    ImGuiContext* gui = nullptr;
    GLFWwindow* window = nullptr;
    Repaint repaint;
    std::uint64_t frame_index = 0;  // 0 for the first frame of the run
};

// The application object the shell drives.
class App {
public:
    virtual ~App() = default;
    // Every frame: everything the program does in a frame, drawing included.
    virtual void update(FrameContext& frame) = 0;
    // Once, after a normal close of the window, before the object is dropped.
    virtual void on_exit() {}
    // Between frames: rebuilds the font atlas when texts brought characters
    // or sizes it lacks; true when it did (the renderer uploads it again).
    virtual bool rebuild_fonts() { return false; }
    // Colour the frame is cleared to before the GUI is drawn.
    virtual std::array<float, 4> clear_color() const {
        return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
    }
};

// Called once per run; a failure ends the run with that failure.
using AppCreator = std::function<Result<std::unique_ptr<App>>(CreationContext&)>;

// Connects to the display ahead of the first run, which then finds it up;
// a failure is left for that run to report. Main thread only.
void connect_display();

// A window opened ahead of its run: hidden, its graphics context and GUI
// up, no application yet. Dropping it closes it.
class OpenedWindow;
struct OpenedWindowDeleter {
    void operator()(OpenedWindow* w) const;
};
using OpenedWindowPtr = std::unique_ptr<OpenedWindow, OpenedWindowDeleter>;

// Opens the window hidden, with its OpenGL context when it has one, for a
// run to show. A failure keeps nothing open. Main thread only; counts as
// the one run at a time until it is run or dropped.
Result<OpenedWindowPtr> open_window(const WindowOptions& options);

// Brings up the GUI on a window opened above: its context, drawing with
// `font_atlas` (null: an empty atlas of its own), and the renderer. With an
// atlas, which must be complete by now, its texture and the renderer's
// shaders are made too, rather than by the first frame. Done once; the run
// does it when nobody did. A failure leaves the window to be dropped.
Status start_gui(OpenedWindow& opened, ImFontAtlas* font_atlas);

// Opens the window and runs it until it is closed (success) or fails.
// Main thread only; one run at a time.
Status run(const WindowOptions& options, AppCreator create_app);

// Shows a window opened ahead and runs it as above; its options are the
// ones it was opened with.
Status run(OpenedWindowPtr opened, AppCreator create_app);

}  // namespace vyr::window
