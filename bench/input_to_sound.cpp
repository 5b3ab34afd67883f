// From a key or a click to the sound on the sink: the real program's Space
// (start the next playlist item) and a click on an instant Button Box tile
// (a jingle), side by side with the audio stack's floor, a bare
// output stream started from the same X key event in a window of this
// process (the program's own device layer over PortAudio, the default
// device with its default configuration, as the program opens it).
//
// Each trial sends the key or the click through XTest and finds the first
// sample of sound that a recorder on the sink's monitor captured after it;
// the recorder's clock maps samples to the wall clock. Counters in
// milliseconds: median, 95th percentile, min and max of the trials. The
// Space trials also print when the program's window received the key and
// when its frame took it, which splits each trial into the way to the
// window (the program's event loop runs between frames), to the frame and
// from the frame to the sound.
//
// Needs a display and the test sound server: run it through
// `source scripts/test-env.sh; vyr_test_env_start; build/bench_input_to_sound`.
#include <benchmark/benchmark.h>

#include <GLFW/glfw3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audioio/device.h"
#include <fmt/format.h>

#include "support/button_box_pane.h"
#include "support/program_run.h"
#include "support/x_client.h"
#include "support/temp_dir.h"

// Last: Xlib defines names (Status, None) that the program's headers use.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace vyr;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kRate = 48000;
constexpr int kTrials = 40;

double unix_now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The first sample at or after `from` above the floor; the sink's monitor
// is exact zeros while nothing plays, and a tone's zero crossings must not
// hide its start.
std::optional<size_t> onset(const std::vector<float>& x, size_t from) {
    for (size_t i = from; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.01f) return i;
    return std::nullopt;
}

// The timed input, sent through XTest from this process with the clock
// read just before the request leaves: an xdotool process started per
// trial takes from tens to hundreds of milliseconds to start on a loaded
// machine, and that start would be counted as the program's latency.
class FakeInput {
public:
    FakeInput() : d_(XOpenDisplay(nullptr)) {}
    ~FakeInput() {
        if (d_) XCloseDisplay(d_);
    }
    FakeInput(const FakeInput&) = delete;
    FakeInput& operator=(const FakeInput&) = delete;

    // A press and a release of the key; the Unix time the press was sent.
    double key(KeySym sym) {
        const unsigned code = XKeysymToKeycode(d_, sym);
        return send([&](bool down) { XTestFakeKeyEvent(d_, code, down, CurrentTime); });
    }
    // A press and a release of the pointer's `button` where it is.
    double click(unsigned button) {
        return send([&](bool down) { XTestFakeButtonEvent(d_, button, down, CurrentTime); });
    }

private:
    template <class Event>
    double send(Event event) {
        const double at = unix_now();
        event(true);
        XFlush(d_);
        event(false);
        XFlush(d_);
        return at;
    }

    Display* d_;
};

// The Unix times of the steps named `step` in a file of start steps
// ("{step} {unix seconds}" a line), in order.
std::vector<double> step_times(const fs::path& file, const std::string& step) {
    std::vector<double> out;
    std::istringstream lines(test::slurp(file));
    std::string name;
    double at = 0;
    while (lines >> name >> at)
        if (name == step) out.push_back(at);
    return out;
}

// Each poll copies only the end of the recording it looks at: a copy of
// the whole recording (minutes of it, tens of megabytes) every 50 ms kept
// the benchmark itself busy on the two cores it measures the program on.
bool quiet_for(test::MonitorRecorder& rec, size_t samples) {
    const size_t n = rec.frames();
    if (n < samples) return false;
    for (float v : rec.samples_from(n - samples))
        if (std::fabs(v) > 0.01f) return false;
    return true;
}

// How far the recording is behind the wall clock, in seconds.
double recording_lag(test::MonitorRecorder& rec) {
    return unix_now() - rec.unix_at_zero() - double(rec.frames()) / kRate;
}

// The time from `sent` to the first sound the recorder heard after it, once
// heard within `limit`.
std::optional<double> heard_after(test::MonitorRecorder& rec, double sent, std::chrono::milliseconds limit) {
    std::optional<double> heard;
    test::wait_until(
        [&] {
            const double from_s = sent - rec.unix_at_zero();
            if (from_s < 0) return false;
            const size_t from = size_t(from_s * kRate);
            if (auto at = onset(rec.samples_from(from), 0)) {
                heard = rec.unix_at_zero() + double(from + *at) / kRate - sent;
                return true;
            }
            return false;
        },
        limit);
    return heard;
}

// One trial: the input (a key or a click), then the time until the recorder
// hears sound. None when nothing sounds within 5 s; then the trial says
// whether the sound came later and how far the recording lagged.
std::optional<double> trial(test::MonitorRecorder& rec, const std::function<double()>& input) {
    test::wait_until([&] { return quiet_for(rec, kRate / 4); }, 10s);
    const double sent = input();
    if (auto heard = heard_after(rec, sent, 5s)) return heard;
    const double lag = recording_lag(rec);
    const auto late = heard_after(rec, sent, 30s);
    std::fprintf(stderr, "not heard within 5 s (recording %.2f s behind then); %s\n", lag,
                 late ? fmt::format("heard {:.2f} s after the input", *late).c_str() : "not heard within 35 s");
    return std::nullopt;
}

void report(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    state.counters["trials"] = double(ms.size());
    if (ms.empty()) return;
    state.counters["median_ms"] = ms[ms.size() / 2];
    // The 95th percentile, nearest rank: with a dozen trials, the largest
    // but none.
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, size_t(std::ceil(0.95 * double(ms.size()))) - 1)];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
    // Every trial, for a look at the tail.
    std::string all;
    for (double m : ms) all += " " + std::to_string(int(std::lround(m)));
    std::fprintf(stderr, "trials (ms, sorted):%s\n", all.c_str());
}

// --- the floor ---------------------------------------------------------------

// A tone of 440 Hz at half scale into `out`, continuing from `phase`.
void tone(float* out, size_t frames, uint16_t channels, double step, double& phase, bool on) {
    for (size_t f = 0; f < frames; ++f) {
        const float v = on ? float(0.5 * std::sin(phase)) : 0.0f;
        phase += step;
        for (uint16_t c = 0; c < channels; ++c) out[f * channels + c] = v;
    }
}

// An output stream on the default device with its default configuration
// (as the program opens it) whose callback plays a tone while `on` is set.
std::unique_ptr<audioio::Stream> tone_stream(const std::atomic<bool>* on) {
    audioio::AudioSystem& system = audioio::default_audio_system();
    auto device = system.default_output_device();
    if (!device) return nullptr;
    auto config = system.default_output_config(*device);
    if (!config) return nullptr;
    const uint16_t channels = config->channels;
    const double step = 2 * M_PI * 440.0 / config->sample_rate;
    auto opened = system.open_output(
        *device, *config,
        [channels, step, on, phase = 0.0](float* out, size_t frames) mutable {
            tone(out, frames, channels, step, phase, !on || on->load(std::memory_order_relaxed));
        },
        [](const audioio::StreamError&) {});
    return opened ? std::move(opened.value()) : nullptr;
}

// The trials of a floor: a window of this process named `title`, whose key
// callback `key` makes the sound on one Space and ends it on the next.
std::vector<double> window_key_trials(benchmark::State& state, test::MonitorRecorder& rec, const char* title,
                                      GLFWkeyfun key) {
    std::vector<double> ms;
    if (!glfwInit()) {
        state.SkipWithError("no display");
        return ms;
    }
    GLFWwindow* window = glfwCreateWindow(400, 300, title, nullptr, nullptr);
    glfwSetKeyCallback(window, key);
    std::atomic<bool> done{false};
    for (auto _ : state) {
        std::thread keys([&] {
            test::run_output({"xdotool", "search", "--sync", "--name", title, "windowactivate", "--sync"});
            FakeInput input;
            for (int i = 0; i < kTrials; ++i) {
                if (auto t = trial(rec, [&] { return input.key(XK_space); })) ms.push_back(*t * 1000);
                input.key(XK_space);  // silent again
            }
            done = true;
            glfwPostEmptyEvent();
        });
        while (!done) glfwWaitEventsTimeout(0.1);
        keys.join();
    }
    glfwDestroyWindow(window);
    glfwPollEvents();
    return ms;
}

// A null sink of the benchmark's own, the default output of this process
// and of the programs it starts, and a recorder on its monitor; false (and
// the benchmark skipped) when the recorder records nothing.
bool start_recording(benchmark::State& state, test::PrivateSink& sink, test::MonitorRecorder& rec,
                     const fs::path& dir) {
    ::setenv("PULSE_SINK", sink.name().c_str(), 1);
    if (!rec.start(sink.name() + ".monitor", dir / "parec.txt") ||
        !test::wait_until([&] { return rec.frames() > size_t(kRate) / 2; }, 20s)) {
        state.SkipWithError("the recorder records nothing");
        return false;
    }
    return true;
}

// Space opens and starts a stream playing a tone; a second Space closes it.
// Window thread only.
std::unique_ptr<audioio::Stream> g_bare;

void bare_key(GLFWwindow*, int key, int, int action, int) {
    if (key != GLFW_KEY_SPACE || action != GLFW_PRESS) return;
    if (g_bare) g_bare.reset();
    else g_bare = tone_stream(nullptr);
}

void BM_BareStreamFromAKey(benchmark::State& state) {
    if (!test::end_to_end_ready()) {
        state.SkipWithError(test::kEndToEndSkip);
        return;
    }
    test::TempDir dir;
    test::PrivateSink sink("vyr_lat_bare", dir / "tools.txt");
    test::MonitorRecorder rec;
    if (!start_recording(state, sink, rec, dir.path())) return;
    auto ms = window_key_trials(state, rec, "bare stream", bare_key);
    g_bare.reset();
    report(state, ms);
}

// The floor of a program whose stream is open all along, as the program's
// outputs are: Space only lets the running callback play the tone instead
// of silence; a second Space silences it again.
std::atomic<bool> g_tone_on{false};

void open_stream_key(GLFWwindow*, int key, int, int action, int) {
    if (key == GLFW_KEY_SPACE && action == GLFW_PRESS) g_tone_on = !g_tone_on.load();
}

void BM_OpenStreamFromAKey(benchmark::State& state) {
    if (!test::end_to_end_ready()) {
        state.SkipWithError(test::kEndToEndSkip);
        return;
    }
    test::TempDir dir;
    test::PrivateSink sink("vyr_lat_open", dir / "tools.txt");
    test::MonitorRecorder rec;
    if (!start_recording(state, sink, rec, dir.path())) return;
    g_tone_on = false;
    auto stream = tone_stream(&g_tone_on);
    if (!stream) {
        state.SkipWithError("no output stream");
        return;
    }
    auto ms = window_key_trials(state, rec, "open stream", open_stream_key);
    stream.reset();
    report(state, ms);
}

// --- the program -----------------------------------------------------------------

void BM_VyrSpaceStartsTheNextItem(benchmark::State& state) {
    if (!test::end_to_end_ready()) {
        state.SkipWithError(test::kEndToEndSkip);
        return;
    }
    test::TempDir dir;
    test::PrivateSink sink("vyr_lat", dir / "tools.txt");
    test::MonitorRecorder rec;
    if (!start_recording(state, sink, rec, dir.path())) return;
    std::string m3u = "#EXTM3U\n";
    for (int i = 0; i < kTrials + 2; ++i) {
        const fs::path f = dir / ("item" + std::to_string(i) + ".wav");
        if (!test::tone_file(f, 440.0, 30.0)) {
            state.SkipWithError("ffmpeg could not make the items");
            return;
        }
        m3u += f.string() + "\n";
    }
    dir.write("bench.m3u", m3u);
    dir.write("vyr_settings.txt", "restart_on_crash=false\nremote_port=0\ngraphics=gl\n");
    // The program notes when a frame takes Space and when a decoded item
    // is put on its deck, for the split below.
    const fs::path steps = dir / "steps.txt";
    test::ProgramRun run({dir.path(), sink.name(), {(dir / "bench.m3u").string()}, {{"VYR_START_STEPS", steps.string()}}});
    if (!run.started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    test::run_output({"xdotool", "search", "--sync", "--pid", std::to_string(run.pid()), "windowactivate", "--sync"});
    FakeInput input;
    std::vector<double> ms, to_window, window_to_frame, frame_to_sound;
    size_t not_loaded = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTrials; ++i) {
            // Space starts the next item once it is on its deck: the trial
            // waits for its load (after the last Space), or it would time
            // the load.
            const auto spaces = step_times(steps, "space");
            const size_t keys_before = step_times(steps, "space-key").size();
            const double after = spaces.empty() ? 0.0 : spaces.back();
            if (!test::wait_until([&] { auto l = step_times(steps, "deck-load"); return !l.empty() && l.back() > after; },
                                  20s))
                ++not_loaded;
            double sent = 0;
            const auto t = trial(rec, [&] { return sent = input.key(XK_space); });
            if (t) {
                ms.push_back(*t * 1000);
                // When the frame took this Space.
                test::wait_until([&] { return step_times(steps, "space").size() > spaces.size(); }, 5s);
                // When the window received it (its event loop runs between
                // frames) and when the frame took it.
                const auto now = step_times(steps, "space");
                const auto keys = step_times(steps, "space-key");
                if (now.size() > spaces.size() && keys.size() > keys_before) {
                    const double got = keys[keys_before], took = now[spaces.size()];
                    to_window.push_back((got - sent) * 1000);
                    window_to_frame.push_back((took - got) * 1000);
                    frame_to_sound.push_back((sent + *t - took) * 1000);
                    std::fprintf(stderr, "trial %d: key to window %.0f ms, window to frame %.0f ms, frame to sound %.0f ms\n",
                                 i, (got - sent) * 1000, (took - got) * 1000, (sent + *t - took) * 1000);
                }
            } else {
                // What the program did meanwhile, for a look at the cause.
                std::string noted;
                std::istringstream lines(test::slurp(steps));
                std::string name;
                double at = 0;
                while (lines >> name >> at)
                    if (at > sent - 1.0) noted += fmt::format(" {} {:+.3f}", name, at - sent);
                std::fprintf(stderr, "trial %d: not heard; noted since the key:%s\n", i, noted.c_str());
            }
            test::press_keys("shift+Escape");  // every deck stops
        }
    }
    report(state, ms);
    auto median_of = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["key_to_window_median_ms"] = median_of(to_window);
    state.counters["window_to_frame_median_ms"] = median_of(window_to_frame);
    state.counters["frame_to_sound_median_ms"] = median_of(frame_to_sound);
    state.counters["not_loaded"] = double(not_loaded);
}

// A click on an instant tile of the Button Box whose jingle (a second long)
// ends by itself before the next trial. The pointer rests on the tile
// already, so each trial is the button's press and release alone.
void BM_VyrButtonBoxInstantClick(benchmark::State& state) {
    if (!test::end_to_end_ready()) {
        state.SkipWithError(test::kEndToEndSkip);
        return;
    }
    test::TempDir dir;
    test::PrivateSink sink("vyr_lat_box", dir / "tools.txt");
    test::MonitorRecorder rec;
    if (!start_recording(state, sink, rec, dir.path())) return;
    if (!test::tone_file(dir / "jingle.wav", 880.0, 1.0)) {
        state.SkipWithError("ffmpeg could not make the jingle");
        return;
    }
    dir.write("vyr_buttons.txt", "; VYR Button Box\n\n[1]\nType=Audio\nFile=" + (dir / "jingle.wav").string() +
                                     "\nLabel=Jingle\nInstant=1\n");
    dir.write("vyr_settings.txt", "restart_on_crash=false\nremote_port=0\ngraphics=gl\ntime_start=false\n");
    test::ProgramRun run({dir.path(), sink.name()});
    if (!run.started()) {
        state.SkipWithError("the program did not start");
        return;
    }
    test::XClient x;
    if (!x.connected() || !test::wait_until([&] { return x.window_of(run.pid()).has_value(); }, 60s)) {
        state.SkipWithError("no window");
        return;
    }
    const auto [window_w, window_h] = x.size(*x.window_of(run.pid()));
    test::PaneGeometry pane;
    if (!test::wait_until(
            [&] {
                pane = test::find_pane(test::take_screenshot(dir / "start.png"), window_w, window_h);
                return pane.found() && pane.bottom > pane.top + 100;
            },
            30s)) {
        state.SkipWithError("no Button Box on screen");
        return;
    }
    const auto [tx, ty] = pane.tile_centre(0);
    test::move_pointer(tx, ty);
    std::this_thread::sleep_for(1s);  // the jingle's first load
    FakeInput input;
    std::vector<double> ms;
    for (auto _ : state) {
        for (int i = 0; i < kTrials; ++i) {
            if (auto t = trial(rec, [&] { return input.click(1); })) ms.push_back(*t * 1000);
            std::this_thread::sleep_for(1200ms);  // the jingle ends
        }
    }
    report(state, ms);
}

}  // namespace

BENCHMARK(BM_BareStreamFromAKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStreamFromAKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VyrSpaceStartsTheNextItem)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VyrButtonBoxInstantClick)->Iterations(1)->Unit(benchmark::kMillisecond);
