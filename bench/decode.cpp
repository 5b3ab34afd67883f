// Whole-file decoding with envelopes against FFmpeg's own command-line
// decoder on the same files in the same run: the goal is at most 1.2 times
// the time of `ffmpeg -v quiet -i FILE -f null -`.
//
// Both are timed on the wall clock: our decoder may use decoder threads,
// and the ffmpeg run is a child process whose time this process does not
// see as its own CPU time.
#include <benchmark/benchmark.h>

#include "engine/decoder.h"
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
// minutes of stereo in decoder-sized chunks.
void BM_BuilderPass(benchmark::State& state) {
    std::vector<float> chunk(1152 * 2);
    for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = float((i * 7919) % 2000) / 1000.0f - 1.0f;
    const size_t chunks = 240 * 44100 / 1152;
    for (auto _ : state) {
        vyr::engine::DecodedAudioBuilder b(2, 44100, 240 * 44100 * 2);
        for (size_t c = 0; c < chunks; ++c) b.add(chunk);
        auto a = b.finish("x");
        benchmark::DoNotOptimize(a->samples.data());
    }
}
BENCHMARK(BM_BuilderPass)->Unit(benchmark::kMillisecond);

#define VYR_DECODE_PAIR(fmt)                                                                              \
    BENCHMARK_CAPTURE(BM_OurDecode, fmt, AudioFormat::fmt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2); \
    BENCHMARK_CAPTURE(BM_FfmpegNull, fmt, AudioFormat::fmt)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

VYR_DECODE_PAIR(Mp3)
VYR_DECODE_PAIR(Flac)
VYR_DECODE_PAIR(Ogg)
VYR_DECODE_PAIR(M4a)

}  // namespace
