// CPU time of one output's mixer per second of output: fifteen 44.1 kHz
// stereo sources into a 48 kHz stereo output, pulled in 480-frame
// callbacks through the test device (CallbackMonitor included).
// Compare the reported time per iteration (one second of output) with the
// budget of 5 ms for the whole output.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "audioio/test_device.h"
#include "engine/outputs.h"

namespace {

using namespace vyr;

struct Tone final : engine::SampleSource {
    int rate, ch;
    bool quiet;
    uint64_t frame = 0;
    Tone(int r, int c, bool q) : rate(r), ch(c), quiet(q) {}
    int channels() const override { return ch; }
    int sample_rate() const override { return rate; }
    void pull(float* out, size_t frames) override {
        // A cheap signal: the benchmark measures the mixer, not std::sin.
        for (size_t f = 0; f < frames; ++f, ++frame) {
            const float x = quiet ? 0.0f : 0.05f * float(int(frame % 100) - 50) / 50.0f;
            for (int c = 0; c < ch; ++c) out[f * size_t(ch) + size_t(c)] = x;
        }
    }
    bool finished() const override { return false; }
    bool idle() const override { return quiet; }
};

// range(0): sources; range(1): their rate; range(2): 1 = the sources are
// stopped decks (idle), as most of them are most of the time.
void BM_MixOneSecond(benchmark::State& state) {
    audioio::TestAudioSystem system;
    system.add_output_device("Out", {48000, 2, audioio::SampleFormat::F32, std::nullopt});
    auto out = engine::open_output_stream(system, "", 480u, std::nullopt);
    if (!out) {
        state.SkipWithError(out.error().c_str());
        return;
    }
    for (int i = 0; i < state.range(0); ++i)
        (void)out->mixer->add(std::make_unique<Tone>(int(state.range(1)), 2, state.range(2) == 1));
    auto* stream = system.output_stream("Out");
    for (int i = 0; i < 200; ++i) stream->pull(480);  // settle (idle flushing)
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) benchmark::DoNotOptimize(stream->pull(480).data());
    }
    state.SetLabel("time per iteration = CPU per second of output");
}

BENCHMARK(BM_MixOneSecond)
    ->Args({15, 44100, 0})
    ->Args({15, 48000, 0})
    ->Args({3, 44100, 0})
    ->Args({15, 44100, 1})
    ->Args({1, 44100, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
