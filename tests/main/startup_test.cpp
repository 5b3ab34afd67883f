// Start-up decisions: arguments, renderer variable, restart wait, GPU
// back-end default, renderer plan, running the plan and the exit status.
#include "main/startup.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <regex>

#include "main/launch.h"

namespace vyr::startup {
namespace {

using window::Renderer;
using Args = std::vector<std::string>;
using namespace std::chrono_literals;

TEST(HasArg, ComparesWholeArgumentsExactlyIncludingTheProgramPath) {
    const Args args = {"/opt/--gl", "--gl-first", "list.m3u"};
    struct Case {
        const char* option;
        bool present;
    } cases[] = {
        {"--gl-first", true},
        {"--gl", false},       // a prefix of an argument is not the argument
        {"--GL-FIRST", false}, // case-sensitive
        {"/opt/--gl", true},   // the program path takes part
        {"list.m3u", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(has_arg(args, c.option), c.present) << c.option;
}

TEST(HasArg, ProcessArgumentsStartWithTheProgram) {
    const Args args = process_args();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(args.front().find("test_main"), std::string::npos) << args.front();
}

TEST(RendererText, IsLowerCasedValidTextOrEmpty) {
    struct Case {
        const char* value;
        std::string expected;
    } cases[] = {
        {nullptr, ""},
        {"", ""},
        {"GL", "gl"},
        {"Vulkan", "vulkan"},
        {"VUL\u212AAN", "vulkan"},        // KELVIN SIGN lower-cases to "k"
        {"\u00C4GL", "\u00E4gl"},         // non-ASCII letters are lower-cased too
        {"\u0130", "i\u0307"},            // full lower-casing: two code points
        {"gl\xff", ""},                   // not valid UTF-8
        {"\xc0\xaf", ""},                 // overlong form
        {"\xed\xa0\x80", ""},             // a surrogate
        {" gl", " gl"},                   // nothing is trimmed
    };
    for (const auto& c : cases)
        EXPECT_EQ(renderer_text(c.value), c.expected) << (c.value ? c.value : "(absent)");
}

TEST(RestartWait, RestOfTheOptionParsesAsAnUnsigned64BitNumber) {
    const auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* rest;
        std::optional<std::uint64_t> wait;
    } cases[] = {
        {"+7", 7},
        {"7", 7},
        {"007", 7},
        {"0", 0},
        {"-7", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"++7", std::nullopt},
        {"7a", std::nullopt},
        {" 7", std::nullopt},
        {"18446744073709551615", max},
        {"18446744073709551616", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_restart_wait(c.rest), c.wait) << c.rest;
}

TEST(RestartWait, OnlyAfterARestartAndTheFirstUsableValueWins) {
    struct Case {
        Args args;
        std::optional<std::uint64_t> wait;
    } cases[] = {
        {{"vyr", "--restarted", "--restart-wait=+7"}, 7},
        {{"vyr", "--restarted", "--restart-wait=-7"}, 3},
        {{"vyr", "--restarted", "--restart-wait="}, 3},
        {{"vyr", "--restarted", "--restart-wait=+"}, 3},
        {{"vyr", "--restarted", "--restart-wait=7a"}, 3},
        {{"vyr", "--restarted", "--restart-wait=x", "--restart-wait=10"}, 10},
        {{"vyr", "--restart-wait=5", "--restarted", "--restart-wait=10"}, 5},
        {{"vyr", "--restarted", "--restart-wait=18446744073709551616", "--restart-wait=4"}, 4},
        {{"vyr", "--restarted"}, 3},
        {{"vyr", "--restart-wait=10"}, std::nullopt},
        {{"vyr", "--Restarted", "--restart-wait=10"}, std::nullopt},
        {{"vyr"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        EXPECT_EQ(restart_wait(c.args), c.wait) << shown;
    }
}

TEST(GpuBackendDefault, VulkanSettingOrNoDirectX12GivesVulkan) {
    struct Case {
        const char* graphics;
        bool dx12;
        const char* backend;
    } cases[] = {
        {"auto", true, "dx12"},    {"gl", true, "dx12"},       {"vulkan", true, "vulkan"},
        {"Vulkan", true, "dx12"},  {"auto", false, "vulkan"},  {"gl", false, "vulkan"},
        {"vulkan", false, "vulkan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gpu_backend_default(c.graphics, c.dx12), c.backend) << c.graphics << " " << c.dx12;
    // This system has no DirectX 12.
    EXPECT_FALSE(window::kHasDx12);
}

TEST(ChoosePlan, WorkedOutcomes) {
    const std::string gpu(window::kGpuOption);
    const std::string gpu_name(window::kGpuShortName);
    struct Case {
        const char* graphics;
        Args args;
        std::string renderer;
        RendererPlan plan;
    } cases[] = {
        {"auto", {"vyr"}, "", RendererPlan::Automatic},
        {"gl", {"vyr"}, "", RendererPlan::GlOnly},
        {"gl", {"vyr", gpu}, "", RendererPlan::GpuOnly},
        {"vulkan", {"vyr"}, "", RendererPlan::GpuOnly},
        {"vulkan", {"vyr", "--gl-first"}, "", RendererPlan::Automatic},
        {"auto", {"vyr", gpu}, "", RendererPlan::GpuOnly},
        {"auto", {"vyr", gpu, "--gl-first"}, "", RendererPlan::Automatic},
        {"auto", {"vyr", "--gl"}, "", RendererPlan::GlOnly},
        {"vulkan", {"vyr", "--gl", gpu}, "", RendererPlan::GlOnly},
        {"auto", {"vyr", "--gl", "--gl-first"}, "", RendererPlan::GlOnly},
        {"gl", {"vyr", "--gl-first"}, "", RendererPlan::GlOnly},
        {"auto", {"vyr"}, renderer_text("GL"), RendererPlan::GlOnly},
        {"vulkan", {"vyr", gpu}, "gl", RendererPlan::GlOnly},
        {"auto", {"vyr"}, gpu_name, RendererPlan::GpuOnly},
        {"auto", {"vyr", "--gl-first"}, gpu_name, RendererPlan::Automatic},
        {"GL", {"vyr"}, "", RendererPlan::Automatic},  // the setting is not case-folded
        {"auto", {"vyr"}, "opengl", RendererPlan::Automatic},
        {"auto", {"vyr", "--GL"}, "", RendererPlan::Automatic},
    };
    for (const auto& c : cases) {
        std::string shown = std::string(c.graphics) + " [" + c.renderer + "]";
        for (const auto& a : c.args) shown += " " + a;
        EXPECT_EQ(choose_plan(c.args, c.renderer, c.graphics), c.plan) << shown;
    }
}

// A window runner that plays back scripted results and records its calls.
struct FakeWindows {
    std::vector<Status> results;
    std::vector<Renderer> calls;
    WindowRunner runner() {
        return [this](Renderer r) {
            calls.push_back(r);
            Status s = results.front();
            results.erase(results.begin());
            return s;
        };
    }
};

TEST(RunPlan, RunsTheRenderersOfThePlanAndKeepsTheLastResult) {
    const std::string fallback_line =
        "OpenGL renderer failed (no GL); trying " + std::string(window::kGpuShortName);
    struct Case {
        RendererPlan plan;
        std::vector<Status> results;
        std::vector<Renderer> calls;
        std::vector<std::string> lines;  // standard error, exit line included
        int exit;
    } cases[] = {
        {RendererPlan::GlOnly, {Status{}}, {Renderer::OpenGL}, {}, 0},
        {RendererPlan::GlOnly, {make_error("no GL")}, {Renderer::OpenGL}, {"Error: no GL"}, 1},
        {RendererPlan::GpuOnly, {Status{}}, {Renderer::Gpu}, {}, 0},
        {RendererPlan::GpuOnly, {make_error("no device")}, {Renderer::Gpu}, {"Error: no device"}, 1},
        {RendererPlan::Automatic, {Status{}}, {Renderer::OpenGL}, {}, 0},
        {RendererPlan::Automatic,
         {make_error("no GL"), Status{}},
         {Renderer::OpenGL, Renderer::Gpu},
         {fallback_line},
         0},
        {RendererPlan::Automatic,
         {make_error("no GL"), make_error("no device")},
         {Renderer::OpenGL, Renderer::Gpu},
         {fallback_line, "Error: no device"},
         1},
    };
    for (const auto& c : cases) {
        FakeWindows windows{c.results, {}};
        std::vector<std::string> lines;
        ErrorLine sink = [&](const std::string& l) { lines.push_back(l); };
        const Status result = run_plan(c.plan, windows.runner(), sink);
        const int code = exit_status(result, sink);
        EXPECT_EQ(windows.calls, c.calls);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(code, c.exit);
    }
}

TEST(WindowOptions, TitleSizesAndPresentationFollowTheSettings) {
    const std::string title = window_title();
    EXPECT_TRUE(std::regex_match(
        title, std::regex("VYR  \xC2\xB7  build [0-3][0-9]-[01][0-9]-[0-9]{2} [0-2][0-9]:[0-5][0-9]")))
        << title;

    struct Case {
        Renderer renderer;
        bool vsync;
        window::PresentMode mode;
    } cases[] = {
        {Renderer::OpenGL, true, window::PresentMode::AutoVsync},
        {Renderer::OpenGL, false, window::PresentMode::AutoNoVsync},
        {Renderer::Gpu, true, window::PresentMode::AutoVsync},
        {Renderer::Gpu, false, window::PresentMode::AutoNoVsync},
    };
    for (const auto& c : cases) {
        const auto o = window_options(c.renderer, c.vsync, {});
        EXPECT_EQ(o.app_name, "VYR");
        EXPECT_EQ(o.title, title);
        EXPECT_EQ(o.inner_size.width, 1600);
        EXPECT_EQ(o.inner_size.height, 900);
        EXPECT_EQ(o.min_inner_size.width, 1100);
        EXPECT_EQ(o.min_inner_size.height, 620);
        EXPECT_EQ(o.vsync, c.vsync);
        EXPECT_EQ(o.renderer, c.renderer);
        EXPECT_EQ(o.present_mode, c.mode);
        EXPECT_EQ(o.max_frame_latency, 1u);
    }
    EXPECT_EQ(window::renderer_name(Renderer::OpenGL), "OpenGL");
    EXPECT_EQ(window::renderer_name(Renderer::Gpu), window::kGpuShortName);
    EXPECT_EQ(window::kGpuOption, "--" + std::string(window::kGpuShortName));
}

TEST(WindowOptions, TheProgramIconDecodes) {
    const window::RgbaImage icon = window_icon();
    EXPECT_EQ(icon.width, 256);
    EXPECT_EQ(icon.height, 256);
    EXPECT_EQ(icon.pixels.size(), 256u * 256u * 4u);
}

}  // namespace
}  // namespace vyr::startup

namespace vyr::startup {
namespace {

using namespace std::chrono_literals;

// A relaunch reads the data files and opens the outputs during its wait only
// once the run that crashed (its parent, the same program) has ended: until
// then that run's devices and files are its own. Here the test binary plays
// both: a child stands for the crashed run, its own child for the relaunch.
// The child ends only when told to, so the answer never depends on timing.
TEST(CrashedRunEnded, WaitsForTheParentRunningThisProgramUntilTheDeadline) {
    struct Case {
        const char* name;
        bool parent_ends;  // the crashed run ends while the relaunch waits
        bool want;
    };
    for (const Case c : {Case{"ends", true, true}, Case{"outlives the wait", false, false}}) {
        int to_parent[2], from_relaunch[2];
        ASSERT_EQ(::pipe(to_parent), 0);
        ASSERT_EQ(::pipe(from_relaunch), 0);
        const pid_t crashed = ::fork();
        ASSERT_GE(crashed, 0);
        if (crashed == 0) {
            const pid_t relaunch = ::fork();
            if (relaunch == 0) {
                // Long enough for any machine when the parent ends; short
                // when it is meant to outlive the wait.
                const auto until = std::chrono::steady_clock::now() + (c.parent_ends ? 120s : 300ms);
                const char answer = crashed_run_ended_by(until) ? 'y' : 'n';
                (void)!::write(from_relaunch[1], &answer, 1);
                ::_exit(0);
            }
            char go = 0;
            (void)!::read(to_parent[0], &go, 1);
            ::_exit(0);
        }
        ::close(to_parent[0]);
        ::close(from_relaunch[1]);
        pollfd answer_ready{from_relaunch[0], POLLIN, 0};
        if (c.parent_ends) {
            // Nothing comes while the crashed run lives (a fault answers at
            // once; a slow machine only answers later).
            EXPECT_EQ(::poll(&answer_ready, 1, 300), 0) << c.name << ": answered while the parent ran";
            ASSERT_EQ(::write(to_parent[1], "x", 1), 1);
        }
        char answer = 0;
        EXPECT_EQ(::read(from_relaunch[0], &answer, 1), 1) << c.name;
        EXPECT_EQ(answer, c.want ? 'y' : 'n') << c.name;
        if (!c.parent_ends) ASSERT_EQ(::write(to_parent[1], "x", 1), 1);
        int status = 0;
        ::waitpid(crashed, &status, 0);
        ::close(to_parent[1]);
        ::close(from_relaunch[0]);
    }
    // Started by some other program (here: whatever runs the tests), there
    // is no crashed run to wait for.
    EXPECT_TRUE(crashed_run_ended_by(std::chrono::steady_clock::now()));
}

// During the restart wait the window is made while the crashed run's end is
// awaited and its files and devices are taken over: on a busy machine each
// takes a good part of the wait. Here each side, once begun, waits for the
// other to begin, which only work done side by side gets past (done one
// after the other, the first gives up after the ceiling). With the crashed
// run outliving the wait, its files and devices are left alone and the
// window is made all the same.
TEST(RestartWaitWork, WindowIsMadeBesideTheCrashedRunsEndAndWhatFollowsIt) {
    for (const bool ended : {true, false}) {
        std::mutex m;
        std::condition_variable cv;
        bool window_begun = false, takeover_begun = false;
        bool window_saw_takeover = false, takeover_saw_window = false;
        int windows = 0;
        auto begin = [&](bool& flag) {
            {
                std::lock_guard lock(m);
                flag = true;
            }
            cv.notify_all();
        };
        auto other_begun = [&](const bool& flag) {
            std::unique_lock lock(m);
            return cv.wait_for(lock, 60s, [&] { return flag; });
        };
        run_wait_work({
            [&] {
                // The crashed run ends only once the window is under way.
                if (ended) other_begun(window_begun);
                return ended;
            },
            [&] {
                begin(takeover_begun);
                takeover_saw_window = other_begun(window_begun);
            },
            [&] {
                ++windows;
                begin(window_begun);
                if (ended) window_saw_takeover = other_begun(takeover_begun);
            },
        });
        EXPECT_EQ(windows, 1) << ended;
        EXPECT_EQ(takeover_begun, ended);
        if (ended) {
            EXPECT_TRUE(window_saw_takeover) << "the window waited for the takeover to end first";
            EXPECT_TRUE(takeover_saw_window);
        }
    }
}

}  // namespace
}  // namespace vyr::startup
