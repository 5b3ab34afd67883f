// Whole-file decoding with envelopes inside a warm process, next to
// FFmpeg's own command-line decoder on the same files in the same run.
// This flatters us (a call against a whole process); the figure that
// counts is bench/decode_process.cpp, a fresh process each.
//
// Both are timed on the wall clock: our decoder may use decoder threads,
// and the ffmpeg run is a child process whose time this process does not
// see as its own CPU time.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/decoder.h"
#include "engine/sample_pass.h"
#include "engine/sample_store.h"
#include "support/audio_fixtures.h"

namespace {

using vyr::test::AudioFormat;

// Four minutes of 44.1 kHz stereo pink noise under a tone: busy enough that
// the encoders spend their bits as on music.
std::filesystem::path four_minutes(AudioFormat f) {
    std::string bitrate;
    if (f == AudioFormat::Mp3) bitrate = "320k";
    if (f == AudioFormat::M4a) bitrate = "256k";
    return vyr::test::make_audio({.format = f, .signal = vyr::test::Signal::Noise, .seconds = 240, .rate = 44100,
                                  .channels = 2, .amplitude = 0.3, .bitrate = bitrate});
}

void BM_OurDecode(benchmark::State& state, AudioFormat f) {
    auto file = four_minutes(f);
    for (auto _ : state) {
        auto a = vyr::engine::decode_audio_file(file);
        if (!a.ok()) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a->level_envelope.data());
    }
}

// The same with no freed sound's memory to reuse: every page of the
// samples is fresh and the kernel zeroes it first, as on a first load.
void BM_OurDecodeFreshPages(benchmark::State& state, AudioFormat f) {
    auto file = four_minutes(f);
    for (auto _ : state) {
        vyr::engine::SampleStore::drop_recycled();
        auto a = vyr::engine::decode_audio_file(file);
        if (!a.ok()) {
            state.SkipWithError(a.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(a->level_envelope.data());
    }
}

void BM_FfmpegNull(benchmark::State& state, AudioFormat f) {
    auto file = four_minutes(f);
    for (auto _ : state) {
        int status = vyr::test::run_program({"ffmpeg", "-nostdin", "-v", "quiet", "-i", file.string(), "-f", "null", "-"});
        if (status != 0) {
            state.SkipWithError("ffmpeg failed");
            break;
        }
    }
}

// The one pass alone (conversion, envelopes, first audible frame) over four
// minutes of stereo in decoder-sized chunks, with each kernel.
void BM_BuilderPass(benchmark::State& state, const char* kernel) {
    const std::string best = vyr::engine::sample_pass_kernel();
    if (!vyr::engine::force_sample_pass_kernel(kernel)) {
        state.SkipWithError("this machine lacks the kernel");
        return;
    }
    std::vector<float> chunk(1152 * 2);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = float((i * 7919) % 2000) / 1000.0f - 1.0f;
    const size_t chunks = 240 * 44100 / 1152;
    for (auto _ : state) {
        vyr::engine::DecodedAudioBuilder b(2, 44100, 240 * 44100 * 2);
        for (size_t c = 0; c < chunks; ++c) b.add(chunk);
        auto a = b.finish("x");
        benchmark::DoNotOptimize(a->samples.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(chunks * chunk.size()));
    vyr::engine::force_sample_pass_kernel(best.c_str());
}
BENCHMARK_CAPTURE(BM_BuilderPass, avx2, "avx2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuilderPass, sse2, "sse2")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuilderPass, portable, "portable")->Unit(benchmark::kMillisecond);

#define VYR_DECODE_PAIR(fmt)                                                                              \
    BENCHMARK_CAPTURE(BM_OurDecode, fmt, AudioFormat::fmt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2); \
    BENCHMARK_CAPTURE(BM_OurDecodeFreshPages, fmt, AudioFormat::fmt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2); \
    BENCHMARK_CAPTURE(BM_FfmpegNull, fmt, AudioFormat::fmt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

VYR_DECODE_PAIR(Mp3)
VYR_DECODE_PAIR(Flac)
VYR_DECODE_PAIR(Ogg)
VYR_DECODE_PAIR(M4a)
VYR_DECODE_PAIR(Wav)

}  // namespace
