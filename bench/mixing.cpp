// Fifteen decks playing 44.1 kHz stereo into one 48 kHz stereo output,
// with fades, restarts and a ducking jingle, pulled through the real mixer
// over the test device in 480-frame callbacks. One iteration renders one
// second of output, so the CPU time per iteration is the CPU cost of a
// second of air (goal: at most 5 ms, 200 times real time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <optional>
#include <vector>

#include "audioio/test_device.h"
#include "engine/deck.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"

namespace {

using namespace vyr::engine;

constexpr uint32_t kOutRate = 48000;
constexpr size_t kBlock = 480;

DecodedAudio tone(double hz, double seconds, uint32_t rate) {
    const size_t frames = size_t(rate * seconds);
    std::vector<int16_t> s(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        const auto v = int16_t(std::lround(3000 * std::sin(2 * M_PI * hz * double(f) / rate)));
        s[2 * f] = v;
        s[2 * f + 1] = v;
    }
    DecodedAudio a;
    a.name = "tone.wav";
    a.samples = vyr::engine::SharedArray<int16_t>::copy_of(s);
    a.rate = rate;
    a.channels = 2;
    return a;
}

void BM_FifteenDecks(benchmark::State& state) {
    vyr::audioio::TestAudioSystem system;
    system.add_output_device("Main",
                             vyr::audioio::StreamConfig{kOutRate, 2, vyr::audioio::SampleFormat::F32, {}});
    std::vector<std::string> keys(7);
    auto set = open_audio_outputs(system, keys, uint32_t(kBlock), std::nullopt);
    if (!set) {
        state.SkipWithError(set.error().c_str());
        return;
    }
    OutputSet outputs = std::move(set).value();
    auto* stream = system.output_stream("Main");
    DeckShare& share = *outputs.deck_share;
    Decks decks;
    for (size_t d = 0; d < kDeckCount; ++d) {
        auto sound = start_deck_sound(outputs, d, tone(110.0 + 30 * d, 20.0, uint32_t(state.range(0))));
        if (!sound) {
            state.SkipWithError(sound.error().c_str());
            return;
        }
        install_loaded_sound(decks, share, d, std::move(sound).value(), std::nullopt);
        start_deck(decks, &share, d);
    }
    decks[9].control()->level.store(0.5f);  // a jingle that ducks the playlist players

    uint64_t second = 0;
    for (auto _ : state) {
        // The user-interface thread's share of one second, kept out of the
        // timing: a few fades, restarts and the ducking jingle.
        state.PauseTiming();
        for (size_t d = 0; d < kDeckCount; ++d) {
            PlayControl* c = decks[d].control();
            if (!c->playing.load()) {
                start_deck(decks, &share, d);
            } else if ((second + d) % 4 == 0) {
                c->request_fade(800);
            }
        }
        ++second;
        state.ResumeTiming();
        for (size_t n = 0; n < kOutRate / kBlock; ++n) benchmark::DoNotOptimize(stream->pull(kBlock).data());
    }
}

// The CPU column is the CPU time per second of output. The argument is the
// decks' sample rate: 44100 is the studio's case (every deck resampled);
// 48000 shows what the decks and the mixing cost without the resampler.
BENCHMARK(BM_FifteenDecks)->Arg(44100)->Arg(48000)->Unit(benchmark::kMillisecond);

}  // namespace
