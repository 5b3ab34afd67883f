// Window launch: the window's options (title, sizes, icon, V-sync and the
// GPU layer's presentation) and one run of the window shell with the app
// creator.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "util/result.h"
#include "window/shell.h"

namespace vyr::startup {

// Builds the application object from the renderer name ("OpenGL" or the
// GPU layer's short name) and the shell's creation context.
using NewApp = std::function<Result<std::unique_ptr<window::App>>(const std::string& renderer_name,
                                                                  window::CreationContext& ctx)>;

// "VYR  ·  " and the build stamp.
std::string window_title();

// The options of one run: fixed title, sizes and name; the icon given; the
// V-sync choice for OpenGL and the GPU layer's presentation mode; at most
// one frame queued ahead of presentation.
window::WindowOptions window_options(window::Renderer renderer, bool vsync, window::RgbaImage icon);

// The program's icon decoded to RGBA, or an empty image when it can't be.
window::RgbaImage window_icon();

// Opens the window with `renderer`, reading V-sync from the settings, and
// runs it until it closes (success) or fails; the shell's failure is
// returned unchanged and nothing is written here. A window opened ahead
// for this renderer and V-sync choice is shown and run instead of a new
// one; one opened for another is closed first.
Status run_window(window::Renderer renderer, const NewApp& new_app);

// During a relaunch's restart wait: opens the window a run with `renderer`
// and `vsync` would open, hidden, with its graphics context, so that after
// the wait the run has only to show it. A failure keeps nothing; the run
// then opens its own and reports. Main thread only.
void open_window_ahead(window::Renderer renderer, bool vsync);

// Once the fonts prepared during the wait are built: brings up the GUI of
// the window opened ahead with their atlas. A failure closes that window.
void start_gui_ahead();

}  // namespace vyr::startup
