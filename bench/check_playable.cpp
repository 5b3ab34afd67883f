// What a playlist scan's worker spends on one file: check_playable, the
// probe that tells an item's length or why it cannot play, per format. A
// 100,000-item playlist's scan is this times 100,000 over six workers.
// Timed on the thread's CPU clock: the question is how much work a probe
// is, not how long a loaded machine took to give it.
#include <benchmark/benchmark.h>

#include <time.h>

#include "engine/decoder.h"
#include "support/audio_fixtures.h"

namespace {

using vyr::test::AudioFormat;

double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Argument: the file's length in seconds.
void BM_CheckPlayable(benchmark::State& state, AudioFormat f) {
    const auto file = vyr::test::make_audio(
        {.format = f, .signal = vyr::test::Signal::Noise, .seconds = double(state.range(0)), .rate = 44100, .channels = 2});
    for (auto _ : state) {
        const double t0 = thread_cpu_seconds();
        auto r = vyr::engine::check_playable(file);
        state.SetIterationTime(thread_cpu_seconds() - t0);
        if (!r.ok()) {
            state.SkipWithError(r.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

#define VYR_CHECK_BENCH(name, format) \
    BENCHMARK_CAPTURE(BM_CheckPlayable, name, format)->Arg(2)->Arg(240)->UseManualTime()->Unit(benchmark::kMicrosecond)
VYR_CHECK_BENCH(wav, AudioFormat::Wav);
VYR_CHECK_BENCH(mp3, AudioFormat::Mp3);
VYR_CHECK_BENCH(flac, AudioFormat::Flac);
VYR_CHECK_BENCH(ogg, AudioFormat::Ogg);
VYR_CHECK_BENCH(m4a, AudioFormat::M4a);

}  // namespace
