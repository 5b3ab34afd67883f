// The window shell in this process, on the display the test runner gives:
// each renderer runs an application to a normal close, and a failed run of
// either renderer leaves the process able to run the other. (Renderers that
// cannot start at all are tried in fresh processes by the program tests:
// graphics drivers keep per-process state that a test cannot undo.)
#include "window/shell.h"

#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

namespace vyr::window {
namespace {

struct Record {
    int creates = 0;
    int updates = 0;
    int exits = 0;
    int destroyed = 0;
    bool opengl = false;
    std::optional<GpuRenderState> gpu;
    bool update_had_frame = true;
};

// Draws a little each frame, asks for the next frame 1 ms later (so the
// run is driven by repaint deadlines, not by input) and closes the window
// after `frames` frames.
class CountingApp final : public App {
public:
    CountingApp(Record& r, int frames) : r_(r), frames_(frames) {}
    ~CountingApp() override { ++r_.destroyed; }
    void update(FrameContext& f) override {
        if (f.frame_index != static_cast<std::uint64_t>(r_.updates)) r_.update_had_frame = false;
        ++r_.updates;
        ImGui::Begin("test");
        ImGui::Text("frame %d", r_.updates);
        ImGui::End();
        if (r_.updates >= frames_)
            glfwSetWindowShouldClose(f.window, GLFW_TRUE);
        else
            f.repaint.request_after(1);
    }
    void on_exit() override { ++r_.exits; }

private:
    Record& r_;
    int frames_;
};

AppCreator counting(Record& r, int frames) {
    return [&r, frames](CreationContext& ctx) -> Result<std::unique_ptr<App>> {
        ++r.creates;
        r.opengl = ctx.opengl;
        if (ctx.gpu) r.gpu = *ctx.gpu;
        EXPECT_NE(ctx.gui, nullptr);
        EXPECT_NE(ctx.window, nullptr);
        return std::unique_ptr<App>(std::make_unique<CountingApp>(r, frames));
    };
}

AppCreator failing(Record& r, std::string text) {
    return [&r, text](CreationContext&) -> Result<std::unique_ptr<App>> {
        ++r.creates;
        return make_error(text);
    };
}

WindowOptions options_for(Renderer renderer) {
    WindowOptions o;
    o.app_name = "VYR";
    o.title = "VYR shell test";
    o.renderer = renderer;
    o.vsync = true;
    o.present_mode = PresentMode::AutoVsync;
    return o;
}

class Shell : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    }
};

TEST_F(Shell, EachRendererRunsTheAppUntilANormalClose) {
    for (Renderer renderer : {Renderer::OpenGL, Renderer::Gpu}) {
        SCOPED_TRACE(renderer_name(renderer));
        Record r;
        const Status s = run(options_for(renderer), counting(r, 3));
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(r.creates, 1);
        EXPECT_EQ(r.updates, 3);
        EXPECT_TRUE(r.update_had_frame);
        EXPECT_EQ(r.exits, 1);
        EXPECT_EQ(r.destroyed, 1);
        EXPECT_EQ(r.opengl, renderer == Renderer::OpenGL);
        EXPECT_EQ(r.gpu.has_value(), renderer == Renderer::Gpu);
        if (r.gpu) {
            EXPECT_EQ(r.gpu->backend_name, "Vulkan");
            EXPECT_FALSE(r.gpu->adapter_name.empty());
            EXPECT_NE(r.gpu->device, VK_NULL_HANDLE);
        }
    }
}

TEST_F(Shell, AFailingAppCreatorEndsTheRunAndTheOtherRendererRunsNext) {
    const std::pair<Renderer, Renderer> orders[] = {{Renderer::OpenGL, Renderer::Gpu},
                                                    {Renderer::Gpu, Renderer::OpenGL}};
    for (const auto& [first, second] : orders) {
        SCOPED_TRACE(renderer_name(first) + " then " + renderer_name(second));
        Record failed;
        const Status f = run(options_for(first), failing(failed, "Can't build the state: test"));
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error(), "Can't build the state: test");  // passed on unchanged
        EXPECT_EQ(failed.creates, 1);
        EXPECT_EQ(failed.updates, 0);

        Record ok;
        const Status s = run(options_for(second), counting(ok, 2));
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(ok.updates, 2);
        EXPECT_EQ(ok.exits, 1);
    }
}

// An app that asks for nothing itself: only a repaint request from another
// thread can bring its second frame.
class WokenApp final : public App {
public:
    explicit WokenApp(int& frames) : frames_(frames) {}
    ~WokenApp() override {
        if (helper_.joinable()) helper_.join();
    }
    void update(FrameContext& f) override {
        if (frames_++ == 0) {
            Repaint repaint = f.repaint;
            helper_ = std::thread([repaint] {
                // Give the loop time to fall asleep, so the wake-up is what
                // brings the next frame.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                repaint.request();
            });
        } else {
            glfwSetWindowShouldClose(f.window, GLFW_TRUE);
        }
    }

private:
    int& frames_;
    std::thread helper_;
};

TEST_F(Shell, ARepaintRequestFromAnotherThreadWakesTheIdleLoop) {
    for (Renderer renderer : {Renderer::OpenGL, Renderer::Gpu}) {
        SCOPED_TRACE(renderer_name(renderer));
        std::atomic<bool> done{false}, rescued{false};
        std::atomic<GLFWwindow*> window{nullptr};
        // Only against a hang: a loop that never wakes would block forever.
        std::thread guard([&] {
            for (int i = 0; i < 600 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done && window) {
                rescued = true;
                glfwSetWindowShouldClose(window, GLFW_TRUE);
                glfwPostEmptyEvent();
            }
        });
        int frames = 0;
        const Status s = run(options_for(renderer), [&](CreationContext& ctx) -> Result<std::unique_ptr<App>> {
            window = ctx.window;
            return std::unique_ptr<App>(std::make_unique<WokenApp>(frames));
        });
        done = true;
        guard.join();
        ASSERT_TRUE(s) << s.error();
        EXPECT_FALSE(rescued);
        EXPECT_EQ(frames, 2);
    }
}

// A window opened ahead (a relaunch opens it during its restart wait) is
// hidden until its run shows it, and with a finished atlas its GUI is up and
// the atlas's texture made before the run starts. One dropped unrun is
// closed and leaves the shell free for the next run (the fallback run of
// the other renderer).
TEST_F(Shell, AWindowOpenedAheadIsShownByItsRunWithItsAtlasReadyAndOneDroppedFreesTheShell) {
    for (Renderer renderer : {Renderer::OpenGL, Renderer::Gpu}) {
        SCOPED_TRACE(renderer_name(renderer));
        ImFontAtlas atlas;
        atlas.AddFontDefault();
        ASSERT_TRUE(atlas.Build());
        WindowOptions options = options_for(renderer);
        options.font_atlas = &atlas;

        auto dropped = open_window(options);
        ASSERT_TRUE(dropped) << dropped.error();
        dropped.value().reset();

        auto opened = open_window(options);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_TRUE(start_gui(*opened.value(), &atlas));
        if (renderer == Renderer::OpenGL) {
            // Its context is current from here on; the window is not mapped.
            GLFWwindow* current = glfwGetCurrentContext();
            ASSERT_NE(current, nullptr);
            EXPECT_EQ(glfwGetWindowAttrib(current, GLFW_VISIBLE), GLFW_FALSE);
        }
        Record r;
        bool shown_at_creation = false, same_atlas = false, texture_made = false;
        AppCreator creator = counting(r, 2);
        const Status s = run(std::move(opened.value()), [&](CreationContext& ctx) {
            shown_at_creation = glfwGetWindowAttrib(ctx.window, GLFW_VISIBLE) == GLFW_TRUE;
            same_atlas = ImGui::GetIO().Fonts == &atlas;
            // The OpenGL renderer makes the atlas's texture with its shaders
            // ahead; the GPU layer makes it in its first frame.
            texture_made = atlas.TexID != ImTextureID{};
            return creator(ctx);
        });
        ASSERT_TRUE(s) << s.error();
        EXPECT_TRUE(shown_at_creation);
        EXPECT_TRUE(same_atlas);
        if (renderer == Renderer::OpenGL) EXPECT_TRUE(texture_made);
        EXPECT_EQ(r.updates, 2);
        EXPECT_EQ(r.exits, 1);
    }
}

}  // namespace
}  // namespace vyr::window
