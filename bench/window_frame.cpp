// The real window's frame on the display it runs on (under Xvfb: Mesa's
// software renderer), side by side with the floor of an empty window.
//
//   BM_EmptyWindow ..... this process opens a window through the same shell
//                        and renderer, draws nothing in it and asks for a
//                        frame every 20 ms: the floor any frame pays.
//   BM_VyrStopped ...... the real program, a 20-item playlist open on the
//   BM_VyrPlaying        left and the Button Box on the right, at
//                        1600 x 900; nothing playing, then the first item
//                        playing (started with Space).
//
// The program is measured from outside: a small library preloaded into it
// (probe/frame_probe.c) notes at every buffer swap the CPU time of the
// thread that swaps (the main thread) and the frames of each second.
// Counters, each the median of the seconds measured: frame_cpu_ms (the
// main thread's CPU per frame), process_cpu_ms (every thread's CPU per
// frame: on a software renderer its threads shade the pixels) and fps.
//
// VYR_BENCH_PROGRAM names another build of the program to measure in the
// same run (an older one, for a before-and-after).
//
// Needs a display and the test sound server: run it through
// `source scripts/test-env.sh; vyr_test_env_start; build/bench_window_frame`.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "support/program_run.h"
#include "support/temp_dir.h"
#include "window/shell.h"

namespace {

using namespace vyr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSecondsMeasured = 6;

// One second's figures, scaled to exactly one second.
struct Second {
    double frames = 0;
    double cpu_ms = 0;          // the main thread's
    double process_cpu_ms = 0;  // every thread's, the renderer's included
};

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void report(benchmark::State& state, const std::vector<Second>& seconds) {
    std::vector<double> per_frame, process_per_frame, fps;
    for (const auto& s : seconds)
        if (s.frames > 0) {
            per_frame.push_back(s.cpu_ms / s.frames);
            process_per_frame.push_back(s.process_cpu_ms / s.frames);
            fps.push_back(s.frames);
        }
    state.counters["frame_cpu_ms"] = median(per_frame);
    state.counters["process_cpu_ms"] = median(process_per_frame);
    state.counters["fps"] = median(fps);
    state.counters["seconds"] = double(per_frame.size());
}

// --- the floor ------------------------------------------------------------------

long long cpu_ns(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return (long long)ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

class EmptyApp final : public window::App {
public:
    EmptyApp(window::Repaint repaint, std::vector<Second>& out) : repaint_(std::move(repaint)), out_(out) {}

    void update(window::FrameContext& frame) override {
        const auto now = std::chrono::steady_clock::now();
        const long long cpu = cpu_ns(CLOCK_THREAD_CPUTIME_ID), process = cpu_ns(CLOCK_PROCESS_CPUTIME_ID);
        if (!started_) {
            started_ = now;
        } else if (!window_start_) {
            if (now - *started_ >= 2s) {  // settled
                window_start_ = now;
                window_cpu_ = cpu;
                window_process_ = process;
            }
        } else if (++window_frames_, now - *window_start_ >= 1s) {
            const double wall_s = std::chrono::duration<double>(now - *window_start_).count();
            out_.push_back({window_frames_ / wall_s, double(cpu - window_cpu_) / 1e6 / wall_s,
                            double(process - window_process_) / 1e6 / wall_s});
            window_frames_ = 0;
            window_start_ = now;
            window_cpu_ = cpu;
            window_process_ = process;
        }
        if (int(out_.size()) >= kSecondsMeasured && frame.window) {
            glfwSetWindowShouldClose(frame.window, 1);
            return;
        }
        // The program's own pace: a frame every 20 ms.
        repaint_.request_after(20);
    }

private:
    window::Repaint repaint_;
    std::vector<Second>& out_;
    std::optional<std::chrono::steady_clock::time_point> started_, window_start_;
    long long window_cpu_ = 0, window_process_ = 0;
    int window_frames_ = 0;
};

void BM_EmptyWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("needs a display");
        return;
    }
    for (auto _ : state) {
        window::WindowOptions o;
        o.app_name = "VYR bench";
        o.title = "empty";
        o.inner_size = {1600, 900};
        o.vsync = false;
        o.renderer = window::Renderer::OpenGL;
        std::vector<Second> seconds;
        auto status = window::run(o, [&](window::CreationContext& ctx) -> Result<std::unique_ptr<window::App>> {
            return std::unique_ptr<window::App>(std::make_unique<EmptyApp>(ctx.repaint, seconds));
        });
        if (!status) {
            state.SkipWithError(status.error().c_str());
            return;
        }
        report(state, seconds);
    }
}

// --- the program ------------------------------------------------------------------

std::vector<Second> read_probe(const fs::path& file, size_t skip) {
    std::vector<Second> out;
    std::ifstream in(file);
    std::string line;
    size_t n = 0;
    while (std::getline(in, line)) {
        if (n++ < skip) continue;
        std::istringstream fields(line);
        double frames = 0, cpu = 0, wall = 0, process = 0;
        if (fields >> frames >> cpu >> wall >> process)
            out.push_back({frames * 1e9 / wall, cpu / 1e6 * 1e9 / wall, process / 1e6 * 1e9 / wall});
    }
    return out;
}

size_t probe_lines(const fs::path& file) {
    std::ifstream in(file);
    return size_t(std::count(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>(), '\n'));
}

struct Studio {
    test::TempDir dir;
    std::unique_ptr<test::PrivateSink> sink;
    std::unique_ptr<test::ProgramRun> run;
    fs::path probe;
    std::string error;

    // `program`: a build to measure instead of the one built with the bench.
    explicit Studio(const char* program) {
        sink = std::make_unique<test::PrivateSink>("vyr_bench", dir / "sink_log.txt");
        std::string m3u = "#EXTM3U\n";
        for (int i = 0; i < 20; ++i) {
            const fs::path f = dir / ("item" + std::to_string(i) + ".wav");
            if (!test::tone_file(f, 300.0 + 20 * i, 60.0)) {
                error = "ffmpeg could not make the items";
                return;
            }
            m3u += f.string() + "\n";
        }
        dir.write("bench.m3u", m3u);
        dir.write("vyr_settings.txt", "restart_on_crash=false\nremote_port=0\ngraphics=gl\n");
        probe = dir / "probe.txt";
        run = std::make_unique<test::ProgramRun>(test::ProgramRun::Options{
            dir.path(), sink->name(), {(dir / "bench.m3u").string()},
            {{"LD_PRELOAD", VYR_FRAME_PROBE_LIB}, {"VYR_FRAME_PROBE", probe.string()}}});
        if (run->started() && program) {
            run->end();
            std::error_code ec;
            fs::copy_file(program, run->exe(), fs::copy_options::overwrite_existing, ec);
            if (ec || !run->restart()) error = std::string("can't run ") + program;
        }
        if (!run->started()) error = "the program did not start";
    }

    // The seconds the probe writes from now on, after `settle` of them.
    std::vector<Second> measure(size_t settle) {
        const size_t from = probe_lines(probe) + settle;
        test::wait_until([&] { return probe_lines(probe) >= from + kSecondsMeasured; }, 60s);
        return read_probe(probe, from);
    }
};

Studio& studio(bool other) {
    if (other) {
        static Studio s(std::getenv("VYR_BENCH_PROGRAM"));
        return s;
    }
    static Studio s(nullptr);
    return s;
}

// The studio to measure, or null with the reason given to the benchmark.
Studio* ready_studio(benchmark::State& state, bool other) {
    if (!test::end_to_end_ready()) {
        state.SkipWithError(test::kEndToEndSkip);
        return nullptr;
    }
    Studio& s = studio(other);
    if (!s.error.empty()) {
        state.SkipWithError(s.error.c_str());
        return nullptr;
    }
    return &s;
}

void stopped(benchmark::State& state, bool other) {
    Studio* s = ready_studio(state, other);
    if (!s) return;
    for (auto _ : state) report(state, s->measure(3));
}

void playing(benchmark::State& state, bool other) {
    Studio* studio_ptr = ready_studio(state, other);
    if (!studio_ptr) return;
    Studio& s = *studio_ptr;
    test::run_output({"xdotool", "search", "--sync", "--pid", std::to_string(s.run->pid()), "windowactivate"});
    test::press_keys("space");
    for (auto _ : state) report(state, s.measure(2));
    s.run->end();  // the next program has the display to itself
}

void BM_VyrStopped(benchmark::State& state) { stopped(state, false); }
void BM_VyrPlaying(benchmark::State& state) { playing(state, false); }
void BM_OtherBuildStopped(benchmark::State& state) { stopped(state, true); }
void BM_OtherBuildPlaying(benchmark::State& state) { playing(state, true); }

}  // namespace

BENCHMARK(BM_EmptyWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VyrStopped)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VyrPlaying)->Iterations(1)->Unit(benchmark::kMillisecond);
// Only with VYR_BENCH_PROGRAM set.
static const bool other_registered = [] {
    if (!std::getenv("VYR_BENCH_PROGRAM")) return false;
    benchmark::RegisterBenchmark("BM_OtherBuildStopped", BM_OtherBuildStopped)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_OtherBuildPlaying", BM_OtherBuildPlaying)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();
