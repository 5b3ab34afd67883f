#include "main/launch.h"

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

Status run_window(window::Renderer renderer, const NewApp& new_app) {
    // Decoded afresh on every run; the settings are read for V-sync only.
    const bool vsync = schedule::load_settings().vsync;
    window::WindowOptions options = window_options(renderer, vsync, window_icon());
    // Built during a relaunch's restart wait; a first run only.
    options.font_atlas = app::prepared_font_atlas();
    window::AppCreator create_app = [name = window::renderer_name(renderer),
                                     new_app](window::CreationContext& ctx) {
        return new_app(name, ctx);
    };
    return window::run(options, std::move(create_app));
}

}  // namespace vyr::startup
