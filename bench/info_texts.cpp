// The info panel's texts for a 5,000-item playlist with an item on air in
// Auto and all four ports playing, rebuilt into the panel's kept texts as
// every frame does (and once afresh, as the remote state does).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "main/frame_rig.h"
#include "player/playlist_player.h"
#include "control/info_texts.h"

namespace {

using namespace vyr;

// Stereo sound of constant level: interleaved samples, so two values per frame, and one envelope
// value per 480 frames plus one, so the envelope is never empty. For 48000 frames that gives 96000
// samples and 101 envelope values.
engine::DecodedAudio flat(size_t frames) {
    engine::DecodedAudio a;
    a.name = "flat.wav";
    std::vector<int16_t> s(frames * 2, 1000);
    a.samples = engine::SharedArray<int16_t>::copy_of(s);
    a.rate = test::kFrameRigRate;
    a.channels = 2;
    std::vector<float> env(frames / 480 + 1, -12.0f);
    a.level_envelope = engine::SharedArray<float>::copy_of(env);
    return a;
}

// Puts a sound on the deck and requests its start; `row` is the playlist row it plays, or nullopt
// for a port. A true result means only that the start was requested, so the caller must advance
// the rig before it checks playing().
bool play(test::FrameRig& rig, size_t deck, std::optional<size_t> row) {
    auto& s = rig.s();
    auto sound = engine::start_deck_sound(*s.outputs(), deck, flat(48000));
    if (!sound.ok()) return false;
    s.decks[deck].playlist_item = row;
    playlist::CueInfo cue;
    cue.entries = {{"INFO", "Artist", "Somebody"}, {"INFO", "Album", "Something"}};
    engine::install_loaded_sound(s.decks, *s.share(), deck, std::move(sound).value(), cue);
    s.decks[deck].control()->request_start(false, kNone64);
    return true;
}

struct Studio {
    test::FrameRig rig;

    // Needs at least one item, since row 0 is put on air without a check.
    explicit Studio(size_t items) {
        auto& s = rig.s();
        playlist::Playlist pl;
        pl.name = "evening.m3u";
        for (size_t i = 0; i < items; ++i) {
            auto it = playlist::new_playlist_item("/audio/song" + std::to_string(i) + ".mp3",
                                                  "Song number " + std::to_string(i));
            it.duration = 180.0 + double(i % 60);
            if (i % 3 == 0) {
                it.cue = playlist::CueInfo{};
                it.cue->auto_start_point = 0.5;
                it.cue->auto_out_point = 170.0;
            }
            // Rows 5, 102, 199 and so on fail, 52 of 5,000; rows 0 and 1, on air and next, are
            // never among them.
            if (i % 97 == 5) it.state = playlist::ItemState::failed("missing");
            pl.items.push_back(std::move(it));
        }
        // The deck number here must match the deck that play() starts for row 0 below.
        pl.items[0].state = playlist::ItemState::in_player(4);
        s.player.playlist = std::move(pl);
        s.player.next_item = 1;
        s.player.playout_mode = player::PlayoutMode::Auto;
        s.set_status("Audio device opened");
        ok = play(rig, 4, 0);
        // The && stops further starts after the first failure.
        for (size_t port = 0; port < 4; ++port) ok = ok && play(rig, port, std::nullopt);
        // The requested starts take effect as audio is pulled, so this must come before the
        // playing() checks.
        rig.advance(20);
        ok = ok && s.decks[4].playing() && s.decks[0].playing() && s.decks[3].playing();
    }
    bool ok = false;
};

void BM_InfoTextsKept(benchmark::State& state) {
    Studio studio(size_t(state.range(0)));
    if (!studio.ok) {
        state.SkipWithError("the decks did not start");
        return;
    }
    // Outlives the loop, so each pass after the first rebuilds into texts that are already filled.
    control::InfoTexts kept;
    for (auto _ : state) {
        control::build_info_texts(studio.rig.s(), kept);
        benchmark::DoNotOptimize(kept.clock.data());
    }
    state.counters["title_lines"] = double(kept.title.size());
}
BENCHMARK(BM_InfoTextsKept)->Arg(5000)->Unit(benchmark::kMicrosecond);

void BM_InfoTextsFresh(benchmark::State& state) {
    Studio studio(size_t(state.range(0)));
    if (!studio.ok) {
        state.SkipWithError("the decks did not start");
        return;
    }
    // The texts are made and destroyed within each pass, so both costs are timed.
    for (auto _ : state) {
        auto texts = control::build_info_texts(studio.rig.s());
        benchmark::DoNotOptimize(texts.clock.data());
    }
}
BENCHMARK(BM_InfoTextsFresh)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
