// One whole frame with the main window drawn: the frame's update (every
// step of the frame loop) and the main window built into ImGui draw lists
// at 1600 x 900, with no GPU. Four ports play one-hour sounds (their
// waveforms come from one-hour peak envelopes), a 5,000-item playlist is
// open and on air, and every port has a list of three entries. The 20 ms
// of audio pulled between frames is not counted.
//
// The one-hour sounds are mono at 4 kHz: the waveform and every text depend
// only on the envelope (one value per 10 ms whatever the rate), and four
// hours of 48 kHz stereo would not fit a test machine's memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "main/deck_frames.h"
#include "main/frame_loop.h"
#include "main/frame_rig.h"
#include "support/headless_gui.h"
#include "views/main_window.h"
#include "views/ports/waveform_strip.h"

namespace {

using namespace vyr;

constexpr uint32_t kLongRate = 4000;
constexpr size_t kHourFrames = size_t(kLongRate) * 3600;

engine::DecodedAudio hour_long(double frequency) {
    engine::DecodedAudio a;
    std::vector<int16_t> s(kHourFrames);
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(6000 * std::sin(2 * M_PI * frequency * double(i) / kLongRate));
    a.samples = engine::SharedArray<int16_t>::copy_of(s);
    const size_t blocks = kHourFrames / (kLongRate / 100);
    std::vector<float> level(blocks), peak(blocks);
    for (size_t b = 0; b < blocks; ++b) {
        peak[b] = 0.2f + 0.15f * float(std::sin(double(b) / 300.0));
        level[b] = -20.0f;
    }
    a.level_envelope = engine::SharedArray<float>::copy_of(level);
    a.peak_envelope = engine::SharedArray<float>::copy_of(peak);
    a.rate = kLongRate;
    a.channels = 1;
    a.name = "hour.wav";
    return a;
}

void BM_MainWindowFrame(benchmark::State& bench) {
    test::FrameRig rig;
    test::HeadlessGui gui(ImVec2(1600, 900));
    app::AppState& s = rig.s();
    for (size_t p = 0; p < engine::kPortCount; ++p) {
        test::put_sound(rig, p, hour_long(220.0 * double(p + 1)));
        for (int k = 0; k < 3; ++k) s.ports.lists[p].push_back({"/nowhere/queued.wav", "Queued " + std::to_string(k)});
    }
    test::open_playlist(rig, test::playlist_of(5000));
    s.player.playout_mode = player::PlayoutMode::Auto;
    test::play_on_deck(rig, engine::kFirstPlaylistDeck, size_t(48000) * 600, 0);
    for (size_t p = 0; p < engine::kPortCount; ++p) {
        auto ctx = app::player_context(s);
        player::press_deck_play(ctx, p);
    }
    auto frame = [&] {
        gui.frame([&] {
            frame::run_frame(s, rig.host);
            views::draw_main_window(s);
        });
    };
    rig.advance(20);
    for (int i = 0; i < 5; ++i) frame();  // windows made, bins cached

    const uint64_t computed_before = views::waveform_bin_cache().computed();
    for (auto _ : bench) {
        bench.PauseTiming();
        rig.advance(20);
        bench.ResumeTiming();
        frame();
    }
    int playing = 0;
    for (size_t p = 0; p < engine::kPortCount; ++p) playing += s.decks[p].playing() ? 1 : 0;
    bench.counters["ports_playing"] = playing;
    bench.counters["bins_made"] = double(views::waveform_bin_cache().computed() - computed_before);
    bench.counters["vertices"] = gui.draw_data() ? gui.draw_data()->TotalVtxCount : 0;
}
// 1500 frames: 30 s of program time, well inside the sounds.
BENCHMARK(BM_MainWindowFrame)->Iterations(1500)->Unit(benchmark::kMicrosecond);

}  // namespace
