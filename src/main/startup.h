// Start-up: how the process decides to start, before any window exists.
//
// The decisions are pure functions of the command line, the environment
// texts and the settings, tested with tables; run_main() strings them
// together with the real process, the settings file and the window.
//
// Order at start: install the crash hook (which names this thread "main");
// read "VYR_RENDERER"; after a self-restart, wait; finish the saves a
// kill interrupted; read the settings; remove stale temporary files; give
// the GPU layer its default back end when its variable is absent; choose
// the renderer plan; run it. A relaunch does the reading, the back end's
// default and the plan's first window (hidden, shown by the run) within
// its wait, once the crashed run has ended.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/launch.h"
#include "schedule/settings.h"
#include "util/result.h"
#include "window/shell.h"

namespace vyr::app {
class ResumeDocumentAhead;  // app/resume_apply.h
class SoundPreload;         // app/resume_preload.h
}

namespace vyr::startup {

inline constexpr const char* kRendererVar = "VYR_RENDERER";
inline constexpr std::uint64_t kDefaultRestartWait = 3;

// The choice made once per process.
enum class RendererPlan {
    GlOnly,     // the window with OpenGL, once
    GpuOnly,    // the window with the GPU layer, once
    Automatic,  // OpenGL; if that run fails, the GPU layer
};

// The process's arguments, program path first, read afresh each call.
std::vector<std::string> process_args();

// True when an argument (the program path included) equals `option` byte
// for byte.
bool has_arg(std::span<const std::string> args, std::string_view option);
bool has_arg(std::string_view option);

// The renderer variable's value lower-cased (full Unicode lower-casing);
// empty when absent or not valid UTF-8.
std::string renderer_text(const char* value);

// The rest of a "--restart-wait=" argument as seconds: an optional single
// "+" and one or more digits that fit in 64 bits; none otherwise.
std::optional<std::uint64_t> parse_restart_wait(std::string_view rest);

// The wait a self-restart asks for: none without "--restarted"; else the
// first usable "--restart-wait=" value, or 3.
std::optional<std::uint64_t> restart_wait(std::span<const std::string> args);

// The value the GPU back-end variable gets when it is absent: "vulkan" when
// `graphics` is exactly "vulkan", else "dx12" where DirectX 12 exists and
// "vulkan" where it does not.
std::string_view gpu_backend_default(std::string_view graphics, bool dx12_available);

RendererPlan choose_plan(std::span<const std::string> args, std::string_view renderer,
                         std::string_view graphics);

// Runs the window with one renderer; success after a normal close.
using WindowRunner = std::function<Status(window::Renderer)>;
// Receives one line for standard error, without its line end.
using ErrorLine = std::function<void(const std::string&)>;

// Runs the plan; the last run's result is the result. Under Automatic a
// failed OpenGL run writes the line naming the failure and the GPU layer.
Status run_plan(RendererPlan plan, const WindowRunner& run_window, const ErrorLine& error_line);

// The renderer the plan's first window run uses.
window::Renderer first_renderer(RendererPlan plan);

// The process exit status for a result: 0, or 1 after "Error: " and the
// failure's text.
int exit_status(const Status& result, const ErrorLine& error_line);

// The folders besides the data folder where the data files' writers put
// their temporary files: the timer, Button Box and playlist folders that
// are set.
std::vector<std::filesystem::path> writer_folders(const schedule::Settings& settings);

// The run that crashed and started this one is the parent process when
// that runs this same program file; its files and devices are its own
// until it has ended. Waits until it has ended or `until` has come; true
// when it has ended or there is no such run.
bool crashed_run_ended_by(std::chrono::steady_clock::time_point until);

// The work of a relaunch's restart wait that touches the crashed run's
// files and devices (`after_crash`: the data files, the outputs) runs once
// `crashed_run_ended` says that run has ended (it waits for that, up to the
// wait's end), on a helper; `on_this_thread` (the window, which must be
// made on the main thread) runs meanwhile. Returns once both are done. On a
// busy machine each takes a good part of the wait: one after the other,
// they ran past it.
struct WaitWork {
    std::function<bool()> crashed_run_ended;
    std::function<void()> after_crash;
    std::function<void()> on_this_thread;
};
void run_wait_work(const WaitWork& work);

// What the start-up hands to the application's creation besides the
// window: the resume document it read ahead, off the user-interface thread
// (none when resuming is off), and the sounds a relaunch decoded during its
// wait for the loads that document starts (none: nothing to play again).
struct StartRequest {
    std::shared_ptr<app::ResumeDocumentAhead> resume_ahead;
    std::shared_ptr<app::SoundPreload> resume_sounds;
};
using StartApp = std::function<Result<std::unique_ptr<window::App>>(
    const std::string& renderer_name, window::CreationContext& ctx, const StartRequest& request)>;

// The whole start-up; returns the process exit status. `start_app` builds
// the application object once the window exists.
int run_main(int argc, char** argv, const StartApp& start_app);

}  // namespace vyr::startup
