// Sections: arguments / renderer variable / restart wait / back end and
// plan / running the plan / run_main.
#include "main/startup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <thread>

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>


#include "app/close_signals.h"
#include "app/crash_hook.h"
#include "app/resume_apply.h"
#include "app/resume_preload.h"
#include "app/app_state.h"
#include "app/wait_prep.h"
#include "audioio/device.h"
#include "legacy/text_decode.h"
#include "paths/data_folder.h"
#include "paths/unicode_text.h"
#include "schedule/settings.h"
#include "util/save_recovery.h"
#include "util/start_steps.h"
#include "util/thread.h"

namespace vyr::startup {

// --- arguments --------------------------------------------------------------------

std::vector<std::string> process_args() {
    // The kernel's copy of the arguments: NUL-terminated texts in order.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

bool has_arg(std::span<const std::string> args, std::string_view option) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == option; });
}

bool has_arg(std::string_view option) {
    const std::vector<std::string> args = process_args();
    return has_arg(args, option);
}

// --- renderer variable ---------------------------------------------------------------

std::string renderer_text(const char* value) {
    if (!value || !legacy::is_valid_utf8(value)) return {};
    return paths::unicode_lower(value);
}

// --- restart wait -----------------------------------------------------------------------

std::optional<std::uint64_t> parse_restart_wait(std::string_view rest) {
    if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    for (char c : rest) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (kMax - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint64_t> restart_wait(std::span<const std::string> args) {
    if (!has_arg(args, "--restarted")) return std::nullopt;
    constexpr std::string_view kPrefix = "--restart-wait=";
    for (const std::string& a : args) {
        if (a.compare(0, kPrefix.size(), kPrefix) != 0) continue;
        if (auto v = parse_restart_wait(std::string_view(a).substr(kPrefix.size()))) return v;
    }
    return kDefaultRestartWait;
}

// --- back end and plan ------------------------------------------------------------------

std::string_view gpu_backend_default(std::string_view graphics, bool dx12_available) {
    if (graphics == "vulkan") return "vulkan";
    return dx12_available ? "dx12" : "vulkan";
}

RendererPlan choose_plan(std::span<const std::string> args, std::string_view renderer,
                         std::string_view graphics) {
    const bool gpu_option = has_arg(args, window::kGpuOption);
    const bool gl_demanded =
        has_arg(args, "--gl") || renderer == "gl" || (!gpu_option && graphics == "gl");
    const bool gpu_asked = gpu_option || renderer == window::kGpuShortName || graphics == "vulkan" ||
                           graphics == window::kGpuShortName;
    if (gl_demanded) return RendererPlan::GlOnly;
    if (gpu_asked && !has_arg(args, "--gl-first")) return RendererPlan::GpuOnly;
    return RendererPlan::Automatic;
}

// --- running the plan ---------------------------------------------------------------------

Status run_plan(RendererPlan plan, const WindowRunner& run_window, const ErrorLine& error_line) {
    {
        Status first = run_window(first_renderer(plan));
        if (first || plan != RendererPlan::Automatic) return first;
        error_line("OpenGL renderer failed (" + first.error() + "); trying " +
                   std::string(window::kGpuShortName));
    }
    return run_window(window::Renderer::Gpu);
}

window::Renderer first_renderer(RendererPlan plan) {
    return plan == RendererPlan::GpuOnly ? window::Renderer::Gpu : window::Renderer::OpenGL;
}

int exit_status(const Status& result, const ErrorLine& error_line) {
    if (result) return 0;
    error_line("Error: " + result.error());
    return 1;
}

// --- run_main -----------------------------------------------------------------------------------

namespace {

void write_error_line(const std::string& line) {
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stderr);
    std::fflush(stderr);
}

void sleep_seconds(std::uint64_t seconds) {
    // Slept in slices: the largest waits do not fit one duration.
    constexpr std::uint64_t kSlice = 24 * 3600;
    while (seconds > 0) {
        const std::uint64_t s = std::min(seconds, kSlice);
        std::this_thread::sleep_for(std::chrono::seconds(static_cast<std::int64_t>(s)));
        seconds -= s;
    }
}

// The rest of a wait of `seconds` that began at `from`.
void sleep_seconds_after(std::uint64_t seconds, std::chrono::steady_clock::time_point from) {
    const auto spent = std::chrono::steady_clock::now() - from;
    const auto spent_ms = std::chrono::duration_cast<std::chrono::milliseconds>(spent).count();
    std::uint64_t whole = seconds;
    std::int64_t ms_owed = 0;
    if (spent_ms > 0) {
        const auto spent_s = std::uint64_t(spent_ms / 1000);
        if (spent_s >= whole) {
            whole = 0;
        } else {
            whole -= spent_s + 1;
            ms_owed = 1000 - spent_ms % 1000;
        }
    }
    if (ms_owed > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms_owed));
    sleep_seconds(whole);
}

// A relaunch after a crash is off the air until its first sound, and the
// sound system's start-up (PortAudio's scan of the devices, which asks the
// sound server) is a good part of that. A helper does it in the last
// second of the wait, while this thread sleeps; close to the wait's end,
// so the devices it finds are those of the moment the program goes on.
void prepare_sound_during_wait(std::uint64_t seconds) {
    constexpr std::uint64_t kLead = 1;
    spawn_detached("sound start-up", [seconds] {
        if (seconds > kLead) sleep_seconds(seconds - kLead);
        audioio::default_audio_system();
    });
}

// When this process started, on the steady clock: the kernel's start time
// of the process (/proc/self/stat, field 22, clock ticks since boot) set
// against the boot clock now. Now when it cannot be read.
std::chrono::steady_clock::time_point process_started_at() {
    const auto now = std::chrono::steady_clock::now();
    std::ifstream in("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return now;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field)) return now;
    timespec boot{};
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || ticks <= 0) return now;
    char* end = nullptr;
    const unsigned long long started = std::strtoull(field.c_str(), &end, 10);
    if (!end || *end) return now;
    const double age = double(boot.tv_sec) + double(boot.tv_nsec) / 1e9 - double(started) / double(ticks);
    if (!(age > 0) || age > 60) return now;
    return now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(age));
}

// Before anything reads a data file: a save that a kill interrupted is
// finished from its journal, so the settings, timed events, buttons and
// path mapping read after it are all of one Save. Then the temporary files
// of ended processes go, and this process's saves keep journals.
schedule::Settings read_data_files(const std::filesystem::path& data) {
    finish_interrupted_saves(data);
    schedule::Settings settings = schedule::load_settings();
    remove_stale_temporaries(data, writer_folders(settings));
    set_recovery_folder(data);
    return settings;
}

// Set before any window exists; the GPU layer reads it when it starts. A
// value already there, whatever it is, is kept.
void set_gpu_backend_default(const std::string& graphics) {
    if (std::getenv(window::kGpuBackendVar)) return;
    const std::string backend(gpu_backend_default(graphics, window::kHasDx12));
    setenv(window::kGpuBackendVar, backend.c_str(), 0);
}

}  // namespace

bool crashed_run_ended_by(std::chrono::steady_clock::time_point until) {
    const pid_t parent = ::getppid();
    std::error_code e1, e2;
    const auto own = std::filesystem::read_symlink("/proc/self/exe", e1);
    const auto theirs = std::filesystem::read_symlink("/proc/" + std::to_string(parent) + "/exe", e2);
    if (e1 || e2 || own != theirs) return true;
    const int fd = int(::syscall(SYS_pidfd_open, parent, 0));
    if (fd < 0) return errno == ESRCH;
    bool ended = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(std::max<std::int64_t>(0, std::min<std::int64_t>(left.count(), 60'000))));
        if (r > 0) {
            ended = true;
            break;
        }
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 || std::chrono::steady_clock::now() >= until) break;
    }
    ::close(fd);
    return ended;
}

std::vector<std::filesystem::path> writer_folders(const schedule::Settings& settings) {
    std::vector<std::filesystem::path> out;
    for (const schedule::PathKey key :
         {schedule::PathKey::Timer, schedule::PathKey::Buttonbox, schedule::PathKey::Playlist})
        if (auto folder = schedule::path_setting(settings.paths, key)) out.emplace_back(*folder);
    return out;
}

void run_wait_work(const WaitWork& work) {
    std::thread helper = spawn_thread("crash end", [&work] {
        if (work.crashed_run_ended()) work.after_crash();
    });
    work.on_this_thread();
    helper.join();
}

int run_main(int argc, char** argv, const StartApp& start_app) {
    // First, so that a crash in any later step is logged. It also names this
    // thread, which runs every frame later, "main".
    app::install_crash_hook(app::crash_hook_config(argc, argv));
    // SIGTERM, SIGINT and SIGHUP close the program as its window's close
    // does, with the exit steps, instead of killing it.
    app::install_close_signals();

    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");

    note_start_step("main");
    const std::string renderer = renderer_text(std::getenv(kRendererVar));
    const std::filesystem::path data = paths::data_folder();
    std::optional<schedule::Settings> read_settings;
    StartRequest request;
    if (auto wait = restart_wait(args)) {
        // The wait is counted from this process's start: on a busy machine
        // loading the program's libraries alone takes a second, which the
        // wait covers. What follows within it only readies what the run
        // after it would otherwise start from nothing, so that after it
        // only the window and its first frame remain.
        const auto waited_from = process_started_at();
        const auto wait_ends = waited_from + std::chrono::seconds(std::min<std::uint64_t>(*wait, 24 * 3600));
        // Set before any helper starts: a thread reading the environment
        // while it changes may read freed memory.
        const schedule::Settings first_look = schedule::load_settings();
        set_gpu_backend_default(first_look.graphics);
        prepare_sound_during_wait(*wait);
        app::ResumeAheadStart ahead = app::start_resume_preload(data, first_look.restart_on_crash);
        request.resume_ahead = app::ResumeDocumentAhead::parsed(std::move(ahead.document));
        request.resume_sounds = std::move(ahead.sounds);
        window::connect_display();
        // The atlas is built beside what follows (it is the longest part):
        // nothing else touches the GUI toolkit until the window.
        std::thread fonts = spawn_thread("font atlas", [] {
            app::prepare_fonts();
            note_start_step("atlas");
        });
        // The crashed run's files and devices are its own until it has
        // ended: the data files are read and the outputs opened only after
        // that, and after the wait as ever when it outlives the wait.
        // The window the plan starts with is opened meanwhile, hidden: its
        // graphics context was most of what stood between the wait's end
        // and the first frame. It is shown when the run starts, after the
        // wait, as ever. It touches none of the crashed run's files or
        // devices, so it need not wait for that run's end: a first look at
        // the settings file tells which renderer and V-sync to open it
        // with, and the run takes it only when the settings read for the
        // plan (once a save the crash interrupted is finished) agree.
        run_wait_work({
            [&] { return crashed_run_ended_by(wait_ends); },
            [&] {
                read_settings = read_data_files(data);
                note_start_step("settings");
                const auto wanted = app::output_request_for(*read_settings, paths::is_raspberry_pi());
                app::prepare_outputs(audioio::default_audio_system(), read_settings->outputs, wanted.buffer(),
                                     wanted.sample_rate());
                note_start_step("outputs");
            },
            [&] {
                open_window_ahead(first_renderer(choose_plan(args, renderer, first_look.graphics)),
                                  first_look.vsync);
                note_start_step("window-open");
            },
        });
        fonts.join();
        start_gui_ahead();
        note_start_step("gui");
        sleep_seconds_after(*wait, waited_from);
        note_start_step("wait-end");
    }

    const schedule::Settings settings = read_settings ? std::move(*read_settings) : read_data_files(data);
    set_gpu_backend_default(settings.graphics);
    // A start by hand may still resume a recent document: a long playlist's
    // one takes a worker hundreds of milliseconds to parse, while the window
    // opens, instead of holding the user-interface thread.
    if (!request.resume_ahead && settings.restart_on_crash)
        request.resume_ahead = app::ResumeDocumentAhead::read_on_worker(data);

    const RendererPlan plan = choose_plan(args, renderer, settings.graphics);
    const NewApp new_app = [&](const std::string& renderer_name, window::CreationContext& ctx) {
        return start_app(renderer_name, ctx, request);
    };
    const Status result = run_plan(
        plan, [&](window::Renderer r) { return run_window(r, new_app); }, write_error_line);
    // Every save has finished or been removed by now: the note that lets
    // the next start find this run's temporary files has served its turn.
    remove_own_note();
    return exit_status(result, write_error_line);
}

}  // namespace vyr::startup
