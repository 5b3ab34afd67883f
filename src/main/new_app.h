// Application creation: what happens once the window and its renderer
// exist and before the first frame. The GUI gets its look and its bold
// fonts, the graphics card is described, the AppState is built, a crashed
// run's state is resumed, the first status line is set and a playlist
// named on the command line is loaded. The result is the application
// object the window shell drives: every frame runs the frame loop, a clean
// close runs the exit hook.
//
//   texts ............ graphics description, first status line, the
//                      command-line playlist argument
//   look and fonts ... the dark style, the bold font files
//   creation ......... the state's own steps (no window), new_app
//
// new_app never fails: whatever goes wrong ends in a default, an empty
// value or a text the user sees later.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "util/result.h"
#include "window/shell.h"

struct ImGuiStyle;
struct ImVec4;

namespace vyr::app {

// --- texts -------------------------------------------------------------------------

// "{backend} · {adapter}", then " · driver {}" with the trimmed driver name
// and driver information that are not empty, joined by one blank.
std::string gpu_description(const window::GpuRenderState& gpu);
// "{GL_RENDERER} · OpenGL {GL_VERSION}".
std::string opengl_description(std::string_view renderer, std::string_view version);
// The description for this run: OpenGL's strings when an OpenGL context is
// current (they win), else the GPU layer's adapter, else empty.
std::string graphics_description(const window::CreationContext& ctx);

inline constexpr std::string_view kGlSwitchNote = " \xC2\xB7 graphics switched to OpenGL after a graphics crash";

// The first status line: the restart notice, with the note on the switch to
// OpenGL when some argument (the program path included) is exactly
// "--gl-first" and the renderer is exactly "OpenGL"; none without a notice.
std::optional<std::string> first_status_text(const std::optional<std::string>& restart_notice,
                                             std::span<const std::string> args,
                                             std::string_view renderer_name);

// The playlist named on the command line: the first argument after the
// program path that does not begin with "--" (a lone "-" counts); none.
std::optional<std::string> command_line_playlist(std::span<const std::string> args);

// --- look and fonts ---------------------------------------------------------------

// The bold font files, first readable wins.
inline constexpr std::array<const char*, 4> kBoldFontFiles = {
    "C:\\Windows\\Fonts\\segoeuib.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
};


// Reads a whole file; none when it can't be read.
using FileReader = std::function<std::optional<std::string>(const std::string& path)>;

struct FontFile {
    std::string path;
    std::string bytes;
};

// The first of `files` that `read` can read and that starts like a
// TrueType or OpenType font; none when there is none. The GUI toolkit stops
// the process on data it cannot parse at all, so the signature is checked
// before the bytes are handed over.
std::optional<FontFile> first_readable_font(std::span<const char* const> files, const FileReader& read);

// The signature of a TrueType, OpenType or collection file.
bool looks_like_font(std::string_view bytes);

// The dark look: ImGui's dark colours with the values of the program's own
// table that ImGui can hold (fills, borders, rounding, selection).
void apply_dark_look(ImGuiStyle& style);

// Colours of the look that ImGui's style has no slot for; views use them.
struct LookColors {
    static ImVec4 warning();  // (255, 143, 0)
    static ImVec4 error();    // (255, 0, 0)
    static ImVec4 link();     // (90, 170, 255)
};

// --- creation -----------------------------------------------------------------------

// The state's steps of creation, without any window: builds the state from
// `env`, stores the graphics name and description, marks a crash loop,
// resumes a crashed run when `restart_on_crash`, sets the first status line
// and loads the command-line playlist when nothing was resumed.
std::unique_ptr<AppState> create_app_state(AppEnv env, const std::string& renderer_name,
                                           std::string graphics_detail);

// The state inside an application object that new_app made; null for any
// other.
AppState* app_state(window::App& app);

// The window shell's app creator for this program: look, fonts, graphics
// description, then create_app_state over the real process with the resume
// document the start-up read ahead (none: read at creation) and the sounds
// a relaunch decoded during its wait (none: decoded by the loads). Always
// succeeds.
Result<std::unique_ptr<window::App>> new_app(const std::string& renderer_name, window::CreationContext& ctx,
                                             std::shared_ptr<ResumeDocumentAhead> resume_ahead,
                                             std::shared_ptr<SoundPreload> resume_sounds);
// The same with another environment (tests: a temporary data folder and
// the test audio device).
Result<std::unique_ptr<window::App>> new_app(const std::string& renderer_name, window::CreationContext& ctx,
                                             AppEnv env);

}  // namespace vyr::app
