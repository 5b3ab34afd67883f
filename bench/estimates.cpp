// One estimate pass over a 5,000-item playlist with an item on air, as the
// playlist view and the info panel run it every frame.
#include <benchmark/benchmark.h>

#include "audioio/test_device.h"
#include "engine/deck_loader.h"
#include "engine/outputs.h"
#include "player/estimates.h"

namespace {

using namespace vyr;

void BM_EstimateStartTimes(benchmark::State& state) {
    audioio::TestAudioSystem system;
    system.add_output_device("Main", audioio::StreamConfig{48000, 2, audioio::SampleFormat::F32, {}});
    std::vector<std::string> keys(7);
    auto set = engine::open_audio_outputs(system, keys, 480u, std::nullopt);
    if (!set.ok()) {
        state.SkipWithError(set.error().c_str());
        return;
    }
    engine::OutputSet outputs = std::move(set).value();
    engine::Decks decks;
    engine::DeckLoads loads;
    player::PlayerState st;
    portlist::PortLists ports;
    schedule::Settings settings;
    player::PlayerContext ctx{decks, loads, &outputs, st, ports, settings, ""};

    playlist::Playlist pl;
    const size_t n = size_t(state.range(0));
    // Lengths cycle from 180 to 239 s, so item 61 gets 181 s. Items 0, 3, 6 and so on also get cue
    // points, 169.5 s apart; the out point at 170 s lies inside even the shortest item.
    for (size_t i = 0; i < n; ++i) {
        auto it = playlist::new_playlist_item("song" + std::to_string(i) + ".mp3");
        it.duration = 180.0 + double(i % 60);
        if (i % 3 == 0) {
            it.cue = playlist::CueInfo{};
            it.cue->auto_start_point = 0.5;
            it.cue->auto_out_point = 170.0;
        }
        pl.items.push_back(std::move(it));
    }
    // Needs at least one item. Deck 4 is given row 0 further down, so item and deck name each
    // other; the state is set here because the list is moved away next.
    pl.items[0].state = playlist::ItemState::in_player(4);
    pl.looping = true;
    st.playlist = std::move(pl);
    st.next_item = 1;
    st.playout_mode = player::PlayoutMode::Auto;

    engine::DecodedAudio a;
    // One second of stereo at the device's 48 kHz: 96,000 interleaved samples of constant value.
    std::vector<int16_t> samples(48000 * 2, 1000);
    a.samples = engine::SharedArray<int16_t>::copy_of(samples);
    a.rate = 48000;
    a.channels = 2;
    auto sound = engine::start_deck_sound(outputs, 4, std::move(a));
    decks[4].playlist_item = 0;
    engine::install_loaded_sound(decks, *outputs.deck_share, 4, std::move(sound).value(), std::nullopt);
    decks[4].control()->request_start(false, kNone64);
    // The start above is only a request; pulling 480 frames, 10 ms, runs the output once before
    // timing begins.
    system.output_stream("Main")->pull(480);

    // A fixed time gives each pass the same input.
    const player::WallTime now{std::chrono::milliseconds(1'700'000'000'000)};
    size_t count = 0;
    for (auto _ : state) {
        auto est = player::estimate_start_times(ctx, now);
        // Overwritten each pass, so the counter shows the last pass's size, not a sum.
        count = est.size();
        benchmark::DoNotOptimize(est.data());
    }
    state.counters["estimates"] = double(count);
}
BENCHMARK(BM_EstimateStartTimes)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

