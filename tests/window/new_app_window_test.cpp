// The application object in a real window on the test display, with each
// renderer: creation installs the look and the bold fonts, describes the
// graphics, loads the command-line playlist, and the frame loop runs its
// frames (title, first frames, drawing) until the window closes, when the
// exit hook runs.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>

#include "main/new_app.h"
#include "app/ui_fonts.h"
#include "audioio/test_device.h"
#include "dialogs/pending_dialogs.h"
#include "support/audio_fixtures.h"
#include "support/temp_dir.h"
#include "window/repaint_shared.h"

namespace vyr::app {
namespace {

const std::string kDot = " \xC2\xB7 ";

struct Seen {
    bool created = false;
    bool bold_is_own_face = false;
    float bold_px = 0.0f;
    float large_px = 0.0f;
    float window_rounding = 0.0f;
    int frames = 0;
    bool main_window_drawn = false;
    bool exited = false;
    std::string graphics_name, graphics_detail, title, playlist_name;
    uint32_t frame_count = 0;
    int font_rebuilds = 0;
    float large_px_later = 0.0f;
    bool large_has_cyrillic = false;
    bool next_frame_due = false;  // after the frame that drew the new title
};

// Forwards every frame to the real application object, acting as the
// audio thread of the test device first (20 ms of output per frame), and
// closes the window after `frames` frames.
class Driver final : public window::App {
public:
    Driver(std::unique_ptr<window::App> app, audioio::TestAudioSystem& system, Seen& seen, int frames)
        : app_(std::move(app)), system_(system), seen_(seen), frames_(frames) {}

    void update(window::FrameContext& f) override {
        if (auto* out = system_.output_stream("Main")) out->pull(960);
        // A title in another script is drawn at a size not baked yet, as
        // any view draws: nothing names its characters to the fonts.
        const bool new_title = seen_.frames == 1;
        if (new_title)
            if (ImFont* font = bold_font_for(48.0f))
                ImGui::GetForegroundDrawList()->AddText(font, 48.0f, ImVec2(10, 10), IM_COL32_WHITE,
                                                        "Кино — Группа крови");
        app_->update(f);
        // The atlas lacks what that frame drew: the next frame is due at
        // once, whatever else the window waits for.
        if (new_title && f.repaint.shared())
            seen_.next_frame_due = f.repaint.shared()->schedule.deadline() <= window::steady_now_ns();
        ++seen_.frames;
        if (ImGui::FindWindowByName("##main")) seen_.main_window_drawn = true;
        AppState* state = app_state(*app_);
        if (state) {
            seen_.frame_count = state->frame_count;
            seen_.title = state->last_title;
            // The command line's playlist is read on a worker and put on
            // air by a frame once it is in.
            if (state->player.playlist) seen_.playlist_name = state->player.playlist->name;
        }
        // The atlas grows between frames and the renderer takes the new one.
        if (ImFont* large = bold_font_for(48.0f)) {
            seen_.large_px_later = large->FontSize;
            seen_.large_has_cyrillic = UiFonts::has_glyph(large, ImWchar(0x041A));
        }
        if (seen_.frames >= frames_) glfwSetWindowShouldClose(f.window, GLFW_TRUE);
    }
    bool rebuild_fonts() override {
        const bool rebuilt = app_->rebuild_fonts();
        if (rebuilt) ++seen_.font_rebuilds;
        return rebuilt;
    }
    void on_exit() override {
        app_->on_exit();
        seen_.exited = true;
    }

private:
    std::unique_ptr<window::App> app_;
    audioio::TestAudioSystem& system_;
    Seen& seen_;
    int frames_;
};

class NewAppWindow : public ::testing::TestWithParam<window::Renderer> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
    }
};

TEST_P(NewAppWindow, CreatesTheApplicationAndRunsItsFramesUntilClosed) {
    const window::Renderer renderer = GetParam();
    test::TempDir dir;
    audioio::TestAudioSystem system;
    system.add_output_device("Main", audioio::StreamConfig{48000, 2, audioio::SampleFormat::F32, 960u});
    dialogs::PendingDialogs dialogs;
    const auto tone = test::make_audio({.seconds = 2.0});
    ASSERT_FALSE(tone.empty());
    const auto list = dir.write("show.m3u", "#EXTM3U\n" + tone.string() + "\n" + tone.string() + "\n");

    AppEnv env;
    env.data_dir = dir.path();
    env.audio = &system;
    env.monotonic_ns = [&system] { return system.fake_clock().now(); };
    env.error_line = [](const std::string&) {};
    env.dialogs = &dialogs;
    env.args = {"vyr", list.string()};

    Seen seen;
    window::WindowOptions options;
    options.app_name = "VYR";
    options.title = "VYR app test";
    options.renderer = renderer;
    const std::string name = window::renderer_name(renderer);
    const Status run = window::run(options, [&](window::CreationContext& ctx) -> Result<std::unique_ptr<window::App>> {
        auto made = new_app(name, ctx, std::move(env));
        if (!made) return made;
        seen.created = true;
        ImGuiIO& io = ImGui::GetIO();
        seen.bold_is_own_face = bold_font() && bold_font() != io.Fonts->Fonts[0];
        seen.bold_px = bold_font() ? bold_font()->FontSize : 0.0f;
        seen.large_px = bold_font_for(48.0f) ? bold_font_for(48.0f)->FontSize : 0.0f;
        seen.window_rounding = ImGui::GetStyle().WindowRounding;
        if (AppState* state = app_state(*made.value())) {
            seen.graphics_name = state->graphics_name;
            seen.graphics_detail = state->graphics_detail;
        }
        return std::unique_ptr<window::App>(std::make_unique<Driver>(std::move(made).value(), system, seen, 15));
    });
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(seen.created);
    EXPECT_EQ(seen.graphics_name, name);
    if (renderer == window::Renderer::OpenGL) {
        EXPECT_NE(seen.graphics_detail.find(kDot + "OpenGL "), std::string::npos) << seen.graphics_detail;
    } else {
        EXPECT_EQ(seen.graphics_detail.rfind("Vulkan" + kDot, 0), 0u) << seen.graphics_detail;
    }
    EXPECT_TRUE(seen.bold_is_own_face);
    EXPECT_EQ(seen.bold_px, kBoldTextPx);
    EXPECT_GE(seen.font_rebuilds, 1);
    EXPECT_EQ(seen.large_px_later, baked_px(48.0f));
    EXPECT_TRUE(seen.large_has_cyrillic);
    EXPECT_TRUE(seen.next_frame_due);
    EXPECT_EQ(seen.window_rounding, 6.0f);
    EXPECT_EQ(seen.playlist_name, "show.m3u");
    EXPECT_EQ(seen.frames, 15);
    EXPECT_EQ(seen.frame_count, 10u);
    EXPECT_EQ(seen.title.rfind("VYR  \xC2\xB7  build ", 0), 0u) << seen.title;
    EXPECT_TRUE(seen.main_window_drawn);
    EXPECT_TRUE(seen.exited);
    // The frames handed the window's X11 handles to the file dialogs.
    const auto claim = dialogs.try_open("test");
    ASSERT_TRUE(claim);
    EXPECT_TRUE(claim->parent_window.window.has_value());
    EXPECT_TRUE(claim->parent_window.display.has_value());
    EXPECT_TRUE(claim->gui_context.has_value());
    // A clean exit leaves no resume document behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "vyr_resume.json"));
}

INSTANTIATE_TEST_SUITE_P(Renderers, NewAppWindow, ::testing::Values(window::Renderer::OpenGL, window::Renderer::Gpu),
                         [](const auto& info) { return window::renderer_name(info.param); });

}  // namespace
}  // namespace vyr::app
