// The recording input over a long take: 30 minutes of 48 kHz stereo
// pushed through the capture callback in 10 ms buffers, the user interface
// running a frame every 20 ms as the program does while the production
// pane shows the take: the frame loop's drain, then the length, the live
// waveform and the whole take's waveform. Reports the callback's cost per
// buffer, the recording's share of a frame (mean and the worst frame of the
// take, in wall time and in this thread's processor time, and how many
// frames took over 5 ms: a frame that copied the take would show here;
// on a loaded machine the wall time also holds other programs' turns),
// the STOP frame that
// turns the take into the edited sound, and the samples lost (which must be
// none).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <vector>

#include "audioio/recording.h"
#include "audioio/test_device.h"
#include "editor/production_view.h"

namespace {

using namespace vyr::audioio;
using Clock = std::chrono::steady_clock;

double ns_between(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
}

// This thread's processor time: the work a frame did, without the time a
// loaded machine gave to other programs meanwhile.
double thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
}

void BM_ThirtyMinuteTake(benchmark::State& state) {
    constexpr size_t kFrames = 480;
    constexpr size_t kBuffers = 30 * 60 * 100;
    std::vector<float> buf(kFrames * 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(int(i % 200) - 100) / 128.0f;
    double callback_ns = 0, frame_ns = 0, worst_frame_ns = 0, worst_frame_cpu_ns = 0, stop_ns = 0;
    size_t frames = 0, over_5ms = 0;
    uint64_t lost = 0, stored = 0, delivered = 0;
    for (auto _ : state) {
        TestAudioSystem system;
        system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
        vyr::editor::ProductionView view = vyr::editor::new_production_view();
        vyr::editor::start_production_recording(view, system, "Mic");
        if (!view.recording) {
            state.SkipWithError(view.status.value_or("no recording").c_str());
            break;
        }
        TestInputStream* stream = system.input_stream("Mic");
        delivered = 0;
        for (size_t b = 0; b < kBuffers; ++b) {
            const auto t0 = Clock::now();
            stream->push(buf);
            callback_ns += ns_between(t0, Clock::now());
            delivered += buf.size();
            if (b % 2 == 1) {
                const auto f0 = Clock::now();
                const double c0 = thread_cpu_ns();
                vyr::editor::watch_production_recording(view);
                benchmark::DoNotOptimize(recorded_seconds(*view.recording));
                benchmark::DoNotOptimize(recent_block_peaks(*view.recording, 800).data());
                benchmark::DoNotOptimize(recording_peaks(*view.recording, 800).data());
                const double cpu = thread_cpu_ns() - c0;
                const double ns = ns_between(f0, Clock::now());
                frame_ns += ns;
                worst_frame_ns = std::max(worst_frame_ns, ns);
                worst_frame_cpu_ns = std::max(worst_frame_cpu_ns, cpu);
                if (ns > 5e6) ++over_5ms;
                ++frames;
            }
        }
        lost = recording_lost_samples(*view.recording);
        const auto s0 = Clock::now();
        vyr::editor::stop_production_recording(view, true);
        stop_ns = std::max(stop_ns, ns_between(s0, Clock::now()));
        stored = view.edit ? view.edit->sample_count : 0;
    }
    const double runs = double(state.iterations());
    state.counters["callback_us"] = callback_ns / (runs * kBuffers) / 1000.0;
    state.counters["frame_mean_us"] = frames ? frame_ns / double(frames) / 1000.0 : 0.0;
    state.counters["frame_worst_ms"] = worst_frame_ns / 1e6;
    state.counters["frame_worst_cpu_ms"] = worst_frame_cpu_ns / 1e6;
    state.counters["frames_over_5ms"] = double(over_5ms);
    state.counters["stop_frame_ms"] = stop_ns / 1e6;
    state.counters["lost_samples"] = double(lost);
    state.counters["missing_samples"] = double(delivered - stored);
}
BENCHMARK(BM_ThirtyMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
