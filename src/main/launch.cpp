#include "main/launch.h"

#include <optional>
#include <utility>

#include "app/wait_prep.h"
#include "schedule/settings.h"
#include "util/build_stamp.h"
#include "window/icon.h"

namespace vyr::startup {

std::string window_title() {
    // Two blanks on each side of the middle dot (U+00B7).
    return std::string("VYR  \u00B7  ") + kBuildStamp;
}

window::WindowOptions window_options(window::Renderer renderer, bool vsync, window::RgbaImage icon) {
    window::WindowOptions o;
    o.app_name = "VYR";
    o.title = window_title();
    o.inner_size = {1600, 900};
    o.min_inner_size = {1100, 620};
    o.icon = std::move(icon);
    o.vsync = vsync;
    o.renderer = renderer;
    o.present_mode = vsync ? window::PresentMode::AutoVsync : window::PresentMode::AutoNoVsync;
    o.max_frame_latency = 1;
    return o;
}

window::RgbaImage window_icon() {
    auto decoded = window::decode_png_rgba(window::icon_png());
    return decoded ? std::move(decoded.value()) : window::RgbaImage{};
}

namespace {

// The window opened during a relaunch's restart wait, with what it was
// opened for.
struct WindowAhead {
    window::Renderer renderer = window::Renderer::OpenGL;
    bool vsync = true;
    window::OpenedWindowPtr window;
};

std::optional<WindowAhead> g_ahead;

}  // namespace

void open_window_ahead(window::Renderer renderer, bool vsync) {
    g_ahead.reset();
    auto opened = window::open_window(window_options(renderer, vsync, window_icon()));
    if (opened) g_ahead.emplace(WindowAhead{renderer, vsync, std::move(opened.value())});
}

void start_gui_ahead() {
    if (!g_ahead) return;
    if (!window::start_gui(*g_ahead->window, app::prepared_font_atlas())) g_ahead.reset();
}

Status run_window(window::Renderer renderer, const NewApp& new_app) {
    // The settings are read for V-sync only.
    const bool vsync = schedule::load_settings().vsync;
    window::AppCreator create_app = [name = window::renderer_name(renderer),
                                     new_app](window::CreationContext& ctx) {
        return new_app(name, ctx);
    };
    std::optional<WindowAhead> ahead = std::exchange(g_ahead, std::nullopt);
    if (ahead && ahead->renderer == renderer && ahead->vsync == vsync)
        return window::run(std::move(ahead->window), std::move(create_app));
    // One that does not fit is closed before this run opens its own.
    ahead.reset();
    // The icon is decoded afresh on every run.
    window::WindowOptions options = window_options(renderer, vsync, window_icon());
    // Built during a relaunch's restart wait; a first run only.
    options.font_atlas = app::prepared_font_atlas();
    return window::run(options, std::move(create_app));
}

}  // namespace vyr::startup
