// The recording input over a long take: 30 minutes of 48 kHz stereo
// pushed through the capture callback in 10 ms buffers, the user interface
// drawing the take's waveform every 20 ms, about a frame's pace. Reports the callback's
// cost per buffer, the drain's cost per frame, and the samples lost (which
// must be none).
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "audioio/recording.h"
#include "audioio/test_device.h"

namespace {

using namespace vyr::audioio;

void BM_ThirtyMinuteTake(benchmark::State& state) {
    constexpr size_t kFrames = 480;
    constexpr size_t kBuffers = 30 * 60 * 100;
    std::vector<float> buf(kFrames * 2);
    for (size_t i = 0; i < buf.size(); ++i) buf[i] = float(int(i % 200) - 100) / 128.0f;
    double callback_ns = 0, drain_ns = 0;
    size_t drains = 0;
    uint64_t lost = 0, stored = 0, delivered = 0;
    for (auto _ : state) {
        TestAudioSystem system;
        system.add_input_device("Mic", {48000, 2, SampleFormat::F32, {}});
        auto opened = open_recording_input(system, "Mic");
        if (!opened.ok()) {
            state.SkipWithError(opened.error().c_str());
            break;
        }
        Recording rec = std::move(opened).value();
        TestInputStream* stream = system.input_stream("Mic");
        delivered = 0;
        for (size_t b = 0; b < kBuffers; ++b) {
            const auto t0 = std::chrono::steady_clock::now();
            stream->push(buf);
            const auto t1 = std::chrono::steady_clock::now();
            callback_ns += std::chrono::duration<double, std::nano>(t1 - t0).count();
            delivered += buf.size();
            if (b % 2 == 1) {
                const auto d0 = std::chrono::steady_clock::now();
                benchmark::DoNotOptimize(recording_peaks(rec, 800).data());
                const auto d1 = std::chrono::steady_clock::now();
                drain_ns += std::chrono::duration<double, std::nano>(d1 - d0).count();
                ++drains;
            }
        }
        lost = recording_lost_samples(rec);
        stored = finish_recording(std::move(rec)).samples.size();
    }
    const double runs = double(state.iterations());
    state.counters["callback_us"] = callback_ns / (runs * kBuffers) / 1000.0;
    state.counters["frame_drain_us"] = drains ? drain_ns / double(drains) / 1000.0 : 0.0;
    state.counters["lost_samples"] = double(lost);
    state.counters["missing_samples"] = double(delivered - stored);
}
BENCHMARK(BM_ThirtyMinuteTake)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
