// Sections: texts / fonts / look / the application object / creation.
#include "main/new_app.h"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "app/close_signals.h"
#include "app/resume_apply.h"
#include "app/ui_fonts.h"
#include "app/wait_prep.h"
#include "main/frame_loop.h"
#include "main/imgui_host.h"
#include "main/startup.h"
#include "player/playlist_player.h"
#include "playlist/playlist_file.h"
#include "resume/restart_list.h"
#include "util/start_steps.h"
#include "views/main_window.h"
#include "views/paint.h"

namespace vyr::app {

// --- texts -------------------------------------------------------------------------

namespace {

constexpr std::string_view kDot = " \xC2\xB7 ";

std::string trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string gpu_description(const window::GpuRenderState& gpu) {
    std::string text = gpu.backend_name + std::string(kDot) + gpu.adapter_name;
    std::string driver;
    for (const std::string& part : {trimmed(gpu.driver_name), trimmed(gpu.driver_info)}) {
        if (part.empty()) continue;
        if (!driver.empty()) driver += ' ';
        driver += part;
    }
    if (!driver.empty()) text += std::string(kDot) + "driver " + driver;
    return text;
}

std::string opengl_description(std::string_view renderer, std::string_view version) {
    return fmt::format("{}{}OpenGL {}", renderer, kDot, version);
}

std::string graphics_description(const window::CreationContext& ctx) {
    if (ctx.opengl) {
        const auto text = [](GLenum name) {
            const auto* s = reinterpret_cast<const char*>(glGetString(name));
            return std::string(s ? s : "");
        };
        return opengl_description(text(GL_RENDERER), text(GL_VERSION));
    }
    if (ctx.gpu) return gpu_description(*ctx.gpu);
    return {};
}

std::optional<std::string> first_status_text(const std::optional<std::string>& restart_notice,
                                             std::span<const std::string> args,
                                             std::string_view renderer_name) {
    if (!restart_notice) return std::nullopt;
    std::string text = *restart_notice;
    if (renderer_name == "OpenGL" && startup::has_arg(args, "--gl-first")) text += kGlSwitchNote;
    return text;
}

std::optional<std::string> command_line_playlist(std::span<const std::string> args) {
    for (size_t i = 1; i < args.size(); ++i) {
        if (!args[i].starts_with("--")) return args[i];
    }
    return std::nullopt;
}

// --- fonts ----------------------------------------------------------------------------

bool looks_like_font(std::string_view b) {
    if (b.size() < 12) return false;
    const std::string_view tag = b.substr(0, 4);
    return tag == std::string_view("\x00\x01\x00\x00", 4) || tag == "true" || tag == "OTTO" || tag == "ttcf" ||
           tag == "typ1" || tag == std::string_view("1\x00\x00\x00", 4);
}

std::optional<FontFile> first_readable_font(std::span<const char* const> files, const FileReader& read) {
    for (const char* path : files) {
        auto bytes = read(path);
        if (!bytes || !looks_like_font(*bytes)) continue;
        return FontFile{path, std::move(*bytes)};
    }
    return std::nullopt;
}

// --- look -------------------------------------------------------------------------------

namespace {

ImVec4 rgb(int r, int g, int b, int a = 255) { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
ImVec4 gray(int v) { return rgb(v, v, v); }

}  // namespace

ImVec4 LookColors::warning() { return rgb(255, 143, 0); }
ImVec4 LookColors::error() { return rgb(255, 0, 0); }
ImVec4 LookColors::link() { return rgb(90, 170, 255); }

void apply_dark_look(ImGuiStyle& style) {
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;

    // Panels and windows; pop-ups and menus alike.
    c[ImGuiCol_WindowBg] = gray(27);
    c[ImGuiCol_ChildBg] = gray(27);
    c[ImGuiCol_PopupBg] = gray(27);
    c[ImGuiCol_MenuBarBg] = gray(27);
    c[ImGuiCol_TitleBg] = gray(27);
    c[ImGuiCol_TitleBgActive] = gray(27);
    c[ImGuiCol_TitleBgCollapsed] = gray(27);
    c[ImGuiCol_Border] = gray(60);
    c[ImGuiCol_BorderShadow] = rgb(0, 0, 0, 0);
    c[ImGuiCol_Separator] = gray(60);
    c[ImGuiCol_SeparatorHovered] = gray(150);
    c[ImGuiCol_SeparatorActive] = gray(255);

    // Text: ImGui has one colour for labels and widget texts; labels are
    // the many, so theirs it is.
    c[ImGuiCol_Text] = gray(140);

    // Buttons take the weak fills; fields the deepest background.
    c[ImGuiCol_Button] = gray(50);
    c[ImGuiCol_ButtonHovered] = gray(64);
    c[ImGuiCol_ButtonActive] = gray(40);
    c[ImGuiCol_FrameBg] = gray(10);
    c[ImGuiCol_FrameBgHovered] = gray(27);
    c[ImGuiCol_FrameBgActive] = gray(10);
    c[ImGuiCol_SliderGrab] = gray(60);
    c[ImGuiCol_SliderGrabActive] = gray(55);
    c[ImGuiCol_CheckMark] = gray(215);
    c[ImGuiCol_ScrollbarBg] = gray(27);
    c[ImGuiCol_ScrollbarGrab] = gray(60);
    c[ImGuiCol_ScrollbarGrabHovered] = gray(70);
    c[ImGuiCol_ScrollbarGrabActive] = gray(55);
    c[ImGuiCol_ResizeGrip] = gray(60);
    c[ImGuiCol_ResizeGripHovered] = gray(150);
    c[ImGuiCol_ResizeGripActive] = gray(255);

    // Selection: selected rows and selected text.
    c[ImGuiCol_Header] = rgb(0, 92, 128);
    c[ImGuiCol_HeaderHovered] = gray(70);
    c[ImGuiCol_HeaderActive] = gray(55);
    c[ImGuiCol_TextSelectedBg] = rgb(0, 92, 128);
    c[ImGuiCol_NavHighlight] = rgb(192, 222, 255);
    c[ImGuiCol_DragDropTarget] = rgb(192, 222, 255);
    // The faint background of alternate rows: 5 added to what lies below.
    c[ImGuiCol_TableRowBgAlt] = rgb(255, 255, 255, 5);

    // Sizes: a one-point border everywhere a frame has one; rounded
    // corners 6 on windows, menus and widgets, 4 on passive frames.
    style.WindowBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameBorderSize = 0.0f;  // inactive widgets have no border
    style.WindowRounding = 6.0f;
    style.PopupRounding = 6.0f;
    style.ChildRounding = 4.0f;
    style.FrameRounding = 6.0f;
    style.GrabRounding = 6.0f;
    style.ScrollbarRounding = 6.0f;
    style.TabRounding = 6.0f;
    style.DisabledAlpha = views::kDisabledAlpha;
    // Not held by ImGui 1.86: window and pop-up shadows, the text cursor's
    // width, colour and blink (it has a fixed blink and takes the text
    // colour), per-state borders and text strokes, the resize corner's
    // size (it follows the font) and the code background.
}

// --- the application object ------------------------------------------------------------

namespace {

class VyrApp final : public window::App {
public:
    VyrApp(std::unique_ptr<AppState> state, window::CreationContext& ctx, std::unique_ptr<UiFonts> fonts)
        : fonts_(std::move(fonts)), state_(std::move(state)),
          host_(ctx.window, ctx.repaint, &views::draw_main_window), repaint_(ctx.repaint) {}

    ~VyrApp() override {
        if (fonts_ && current_ui_fonts() == fonts_.get()) set_current_ui_fonts(nullptr);
    }

    void update(window::FrameContext& frame) override {
        // A close asked by the system ends the run as the window's close
        // button does: no further frame, then the exit steps.
        if (close_requested()) {
            if (frame.window) glfwSetWindowShouldClose(frame.window, GLFW_TRUE);
            return;
        }
        if (!framed_) note_start_step("frame-begin");
        host_.begin_frame();
        frame::run_frame(*state_, host_);
        // A text drew a character or a size the atlas lacks: the atlas
        // grows before the next frame, which comes at once, so the fallback
        // mark shows for this one frame only, however idle the window.
        if (fonts_ && fonts_->dirty()) repaint_.request();
        if (!framed_) {
            framed_ = true;
            note_start_step("frame");
        }
    }

    void on_exit() override { frame::handle_exit(*state_); }

    // The main window is black from edge to edge: the frame's clear paints
    // it, so no full-window fill has to be shaded on top every frame. On a
    // software renderer that one fill was close to a third of all the
    // pixels a frame shades.
    std::array<float, 4> clear_color() const override { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    bool rebuild_fonts() override {
        if (!fonts_ || current_ui_fonts() != fonts_.get()) return false;
        return fonts_->rebuild(*ImGui::GetIO().Fonts);
    }

    AppState& state() { return *state_; }

private:
    std::unique_ptr<UiFonts> fonts_;
    std::unique_ptr<AppState> state_;
    frame::ImguiHost host_;
    window::Repaint repaint_;
    bool framed_ = false;
};

}  // namespace

AppState* app_state(window::App& app) {
    auto* vyr_app = dynamic_cast<VyrApp*>(&app);
    return vyr_app ? &vyr_app->state() : nullptr;
}

// --- creation ----------------------------------------------------------------------------

std::unique_ptr<AppState> create_app_state(AppEnv env, const std::string& renderer_name,
                                           std::string graphics_detail) {
    const std::vector<std::string> args = env.args;
    auto state = build_app_state(std::move(env));
    AppState& s = *state;
    s.graphics_name = renderer_name;
    s.graphics_detail = std::move(graphics_detail);
    // A program that keeps crashing starts without putting back what was
    // on air, which may be what crashes it.
    s.crash_looping = resume::crash_looping(s.env.data_dir);

    const bool resumed = s.settings.restart_on_crash && apply_resume_state(s);

    if (auto text = first_status_text(s.restart_notice, args, renderer_name)) s.add_start_message(std::move(*text));

    // Read on a worker and started by the first frame after it arrives.
    if (auto path = command_line_playlist(args); path && !resumed)
        read_playlist_later(s, *path, {PlaylistPurpose::Kind::Open});
    return state;
}

Result<std::unique_ptr<window::App>> new_app(const std::string& renderer_name, window::CreationContext& ctx,
                                             AppEnv env) {
    std::unique_ptr<UiFonts> fonts;
    if (ctx.gui) {
        ImGui::SetCurrentContext(ctx.gui);
        apply_dark_look(ImGui::GetStyle());
        // A relaunch built them during its restart wait, into the atlas this
        // context draws with.
        fonts = take_prepared_fonts(ImGui::GetIO().Fonts);
        if (!fonts) {
            fonts = std::make_unique<UiFonts>(system_font_source());
            fonts->install(*ImGui::GetIO().Fonts);
        }
        set_current_ui_fonts(fonts.get());
        // ImGui has no key combination that closes the window, so there is
        // no quit list to empty: Ctrl+Q reaches the frame loop.
    }
    if (!fonts) fonts = std::make_unique<UiFonts>(system_font_source());
    auto state = create_app_state(std::move(env), renderer_name, graphics_description(ctx));
    note_start_step("app");
    return std::unique_ptr<window::App>(std::make_unique<VyrApp>(std::move(state), ctx, std::move(fonts)));
}

Result<std::unique_ptr<window::App>> new_app(const std::string& renderer_name, window::CreationContext& ctx,
                                             std::shared_ptr<ResumeDocumentAhead> resume_ahead,
                                             std::shared_ptr<SoundPreload> resume_sounds) {
    AppEnv env = process_env(startup::process_args());
    env.resume_ahead = std::move(resume_ahead);
    env.resume_sounds = std::move(resume_sounds);
    return new_app(renderer_name, ctx, std::move(env));
}

}  // namespace vyr::app
