// The OpenGL 3 renderer: a GLFW OpenGL 3.0 context (GLSL 130) and ImGui's
// OpenGL 3 back end.
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "window/backend.h"

namespace vyr::window {
namespace {

// Draws ImGui's frames through the OpenGL context of one GLFW window. The hints must be set before
// that window is created and init called after it; init notes each ImGui back end once it is up,
// so shutdown undoes just what was reached. Each frame is new_frame, then render, on the thread
// where init made the context current.
class GlBackend final : public Backend {
public:
    ~GlBackend() override { shutdown(); }

    void window_hints() override {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    }

    std::string window_failure(const std::string& reason) const override {
        std::string text = "Can't open a window with an OpenGL 3 context";
        if (!reason.empty()) text += ": " + reason;
        return text;
    }

    Status init(GLFWwindow* window, const WindowOptions& options) override {
        window_ = window;
        // Comes first because the swap interval and the OpenGL set-up below act on the current
        // context.
        glfwMakeContextCurrent(window);
        glfwSwapInterval(options.vsync ? 1 : 0);
        if (!ImGui_ImplGlfw_InitForOpenGL(window, true))
            return make_error("Can't start the GUI on the window");
        platform_up_ = true;
        if (!ImGui_ImplOpenGL3_Init("#version 130"))
            return make_error("Can't start the GUI's OpenGL renderer");
        renderer_up_ = true;
        return Status{};
    }

    void fill_creation(CreationContext& ctx) override { ctx.opengl = true; }

    // The font texture is made by the first new_frame, after the app
    // creator had its chance to add fonts.
    Status after_create() override { return Status{}; }

    Status prepare_drawing() override {
        if (!ImGui_ImplOpenGL3_CreateDeviceObjects()) return make_error("Can't upload the GUI fonts");
        return Status{};
    }

    Status reload_fonts() override {
        // Before the first frame the texture is not made yet: the first
        // new_frame makes it from the rebuilt atlas.
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        if (!ImGui_ImplOpenGL3_CreateFontsTexture()) return make_error("Can't upload the GUI fonts");
        return Status{};
    }

    void new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
    }

    Status render(ImDrawData* draw_data, const std::array<float, 4>& clear, bool visible) override {
        // A minimised window skips the buffer swap too, and still counts as success so the frame
        // loop goes on.
        if (!visible) return Status{};
        int w = 0, h = 0;
        glfwGetFramebufferSize(window_, &w, &h);
        glViewport(0, 0, w, h);
        // Colour is multiplied by alpha: {1, 0.5, 0, 0.5} clears to {0.5, 0.25, 0, 0.5}.
        glClearColor(clear[0] * clear[3], clear[1] * clear[3], clear[2] * clear[3], clear[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        glfwSwapBuffers(window_);
        return Status{};
    }

    void shutdown() override {
        // Reverse order of init, with the context still current, since deleting the renderer's
        // objects needs it.
        if (renderer_up_) ImGui_ImplOpenGL3_Shutdown();
        if (platform_up_) ImGui_ImplGlfw_Shutdown();
        renderer_up_ = platform_up_ = false;
        // Another window's current context is left alone.
        if (window_ && glfwGetCurrentContext() == window_) glfwMakeContextCurrent(nullptr);
        window_ = nullptr;
    }

private:
    // Borrowed: shutdown only forgets it, and the shell destroys the window afterwards.
    GLFWwindow* window_ = nullptr;
    bool platform_up_ = false;
    bool renderer_up_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_gl_backend() { return std::make_unique<GlBackend>(); }

}  // namespace vyr::window
