// The renderer half of the window shell: OpenGL 3 or the GPU layer on
// Vulkan. The shell owns the GLFW window and the ImGui context; a back end
// sets its window hints, brings up its graphics objects and the ImGui
// platform and renderer back ends, draws frames and tears all of it down.
// Internal to the window module.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"
#include "window/shell.h"

struct ImDrawData;

namespace vyr::window {

class Backend {
public:
    virtual ~Backend() = default;

    // Window hints for glfwCreateWindow (after glfwDefaultWindowHints).
    virtual void window_hints() = 0;
    // Text for a failed glfwCreateWindow, given GLFW's own reason.
    virtual std::string window_failure(const std::string& reason) const = 0;
    // After the window exists and an ImGui context is current.
    virtual Status init(GLFWwindow* window, const WindowOptions& options) = 0;
    // The renderer's part of the app creator's context.
    virtual void fill_creation(CreationContext& ctx) = 0;
    // After the app creator ran (it may have added fonts).
    virtual Status after_create() = 0;
    // Before the app exists, when the atlas is complete already: makes its
    // texture and whatever else the first frame would make to draw.
    virtual Status prepare_drawing() { return Status{}; }
    // Uploads the font atlas again after the app rebuilt it between frames.
    virtual Status reload_fonts() = 0;
    virtual void new_frame() = 0;
    // Draws the frame and presents it; `visible` is false while the
    // window's drawing area is empty (minimised).
    virtual Status render(ImDrawData* draw_data, const std::array<float, 4>& clear, bool visible) = 0;
    // Releases everything init made, whatever state it reached; idempotent.
    virtual void shutdown() = 0;
};

std::unique_ptr<Backend> make_gl_backend();
std::unique_ptr<Backend> make_vulkan_backend();

// The GPU layer's back-end variable, read when a GPU-layer run starts.
// Returns the line to write on standard error when the value asks for
// something other than Vulkan (which serves every value here), or none.
std::optional<std::string> gpu_backend_notice(const char* value);

// The presentation mode used for `mode` among the modes a surface offers.
VkPresentModeKHR choose_present_mode(PresentMode mode, const std::vector<VkPresentModeKHR>& offered);

// Swap-chain images for a frame latency: one being shown plus `latency`
// queued ahead of it, never fewer than two.
std::uint32_t min_image_count_for_latency(std::uint32_t latency);

// GLFW's last error text on this process, "" when none; cleared by take.
std::string take_glfw_error();

}  // namespace vyr::window
